// SPDX-License-Identifier: ISC
#include <string>

#include <gtest/gtest.h>

#include "receivers.h"

namespace {

// Short names keep each row of the table below readable.
constexpr receipt no = receipt::none, sure = receipt::sure, unless = receipt::unless_another;

struct Taker {
	const char *name;
	taker t;
	receipt receiver;
};

// Many rows differ from another in one flag, which shows what that flag decides. A bystander
// becomes a sure receiver once it runs the viewing's program. One that took the file but keeps no
// watch is sure only if it runs that program. The watcher on our display gives unless only with
// the last flag set; the three rows after it each clear one other flag, and each gives no.
const Taker takers[] = {
	// watched at the start, took the file, watches, runs the viewing's
	// program, started under no other imgshow, on the viewing's display,
	// watched as an open came that no look saw whose
	{"an_image_viewer_already_running_on_another_folder", {false, true, true, true, false, false, false}, sure},
	{"one_already_running_on_the_same_folder", {true, true, true, true, false, false, false}, sure},
	{"one_that_opens_it_and_watches_its_folder", {false, true, true, false, false, false, false}, sure},
	{"a_watcher_of_the_folder_that_opens_it", {true, true, true, false, false, false, false}, sure},
	{"the_running_instance_that_keeps_no_watch", {false, true, false, true, false, false, false}, sure},
	{"one_that_the_session_bus_starts", {false, false, true, false, false, false, false}, sure},
	{"a_bystander", {true, false, true, false, false, false, false}, no},
	// Its open may have been too short to see.
	{"an_instance_of_the_viewing_s_program_on_the_folder", {true, false, true, true, false, false, false}, sure},
	{"an_indexer_s_extractor_or_a_backup", {false, true, false, false, false, false, false}, no},
	{"another_imgshow_s_viewer_of_the_viewing_s_program", {false, false, false, true, false, false, false},
	 no},
	// geeqie reads it only once its window shows, and keeps no watch.
	{"the_user_s_own_instance_of_the_viewing_s_program", {false, false, false, true, true, true, false},
	 unless},
	{"the_user_s_own_instance_on_another_display", {false, false, false, true, true, false, false},
	 no},
	{"one_of_the_user_s_own_that_runs_another_program", {false, false, false, false, true, true, false},
	 no},
	{"a_bystander_of_the_user_s_own", {true, false, true, false, true, true, false}, no},
	// eog on the folder, whose open a loaded machine let pass unseen.
	{"a_watcher_on_our_display_as_an_open_went_unseen", {true, false, true, false, true, true, true},
	 unless},
	{"one_no_longer_watching", {true, false, false, false, true, true, true}, no},
	{"one_on_another_display", {true, false, true, false, true, false, true}, no},
	{"another_imgshow_s_watcher", {true, false, true, false, false, true, true}, no},
};

class IsReceiver : public testing::TestWithParam<Taker> {};

TEST_P(IsReceiver, TookThePictureAndKeepsIt)
{
	const Taker &c = GetParam();
	EXPECT_EQ(receiver_of(c.t), c.receiver);
}

INSTANTIATE_TEST_SUITE_P(Receivers, IsReceiver, testing::ValuesIn(takers),
                         [](const auto &info) { return std::string(info.param.name); });

struct Program {
	const char *name;
	// Expected of go_between; in this table every launcher is a go-between too, but sh, cat and
	// python3 are go-betweens without being launchers.
	bool go_between;
	bool launcher; // reads nothing itself
};

// A version may follow an interpreter's name, so "python3.11" counts as python3 does, but
// "python-viewer" is a program of its own. A version alone makes no go-between, as "gimp-2.10"
// shows, and an empty name is neither kind.
const Program programs[] = {
	{"sh", true, false},        {"cat", true, false},        {"bash", true, false},
	{"env", true, true},        {"xdg-open", true, true},     {"gio", true, true},
	{"kde-open5", true, true},  {"python3", true, false},    {"python3.11", true, false},
	{"perl", true, false},      {"eog", false, false},       {"geeqie", false, false},
	{"firefox-esr", false, false}, {"python-viewer", false, false}, {"shotwell", false, false},
	{"gimp-2.10", false, false}, {"", false, false},
};

class GoBetween : public testing::TestWithParam<Program> {};

// Both questions are put to the same name, so a change to one list that upsets the other shows in
// the same case.
TEST_P(GoBetween, ByName)
{
	const Program &c = GetParam();
	EXPECT_EQ(go_between(c.name), c.go_between);
	EXPECT_EQ(launcher(c.name), c.launcher);
}

INSTANTIATE_TEST_SUITE_P(Receivers, GoBetween, testing::ValuesIn(programs),
                         [](const auto &info) {
	                         // GoogleTest refuses an empty test name, so the row with the empty
	                         // program name gets a word in its place.
	                         std::string n = *info.param.name ? info.param.name : "empty";
	                         // Test names may hold only letters, digits and underscores here:
	                         // "kde-open5" becomes "kde_open5" and "python3.11" becomes
	                         // "python3_11". Names in the table must stay distinct after this,
	                         // since GoogleTest refuses duplicates. The cast is needed because
	                         // isalnum is undefined for a negative char.
	                         for (char &c : n)
		                         if (!std::isalnum(static_cast<unsigned char>(c)))
			                         c = '_';
	                         return n;
                         });

} // namespace
