// SPDX-License-Identifier: ISC
#include <string>

#include <gtest/gtest.h>

#include "receivers.h"

namespace {

constexpr receipt no = receipt::none, sure = receipt::sure, unless = receipt::unless_another;

struct Taker {
	const char *name;
	taker t;
	receipt receiver;
};

const Taker takers[] = {
	// watched at the start, took the file, watches, runs the viewing's
	// program, started under no other imgshow, on the viewing's display
	{"an_image_viewer_already_running_on_another_folder", {false, true, true, true, false, false}, sure},
	{"one_already_running_on_the_same_folder", {true, true, true, true, false, false}, sure},
	{"one_that_opens_it_and_watches_its_folder", {false, true, true, false, false, false}, sure},
	{"a_watcher_of_the_folder_that_opens_it", {true, true, true, false, false, false}, sure},
	{"the_running_instance_that_keeps_no_watch", {false, true, false, true, false, false}, sure},
	{"one_that_the_session_bus_starts", {false, false, true, false, false, false}, sure},
	{"a_bystander", {true, false, true, false, false, false}, no},
	// Its open may have been too short to see.
	{"an_instance_of_the_viewing_s_program_on_the_folder", {true, false, true, true, false, false}, sure},
	{"an_indexer_s_extractor_or_a_backup", {false, true, false, false, false, false}, no},
	{"another_imgshow_s_viewer_of_the_viewing_s_program", {false, false, false, true, false, false},
	 no},
	// geeqie reads it only once its window shows, and keeps no watch.
	{"the_user_s_own_instance_of_the_viewing_s_program", {false, false, false, true, true, true},
	 unless},
	{"the_user_s_own_instance_on_another_display", {false, false, false, true, true, false},
	 no},
	{"one_of_the_user_s_own_that_runs_another_program", {false, false, false, false, true, true},
	 no},
	{"a_bystander_of_the_user_s_own", {true, false, true, false, true, true}, no},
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
	bool go_between;
};

const Program programs[] = {
	{"sh", true},       {"cat", true},       {"bash", true},       {"env", true},      {"xdg-open", true},
	{"gio", true},      {"python3", true},    {"python3.11", true}, {"perl", true},
	{"eog", false},     {"geeqie", false},    {"firefox-esr", false}, {"python-viewer", false},
	{"shotwell", false}, {"gimp-2.10", false}, {"", false},
};

class GoBetween : public testing::TestWithParam<Program> {};

TEST_P(GoBetween, ByName)
{
	const Program &c = GetParam();
	EXPECT_EQ(go_between(c.name), c.go_between);
}

INSTANTIATE_TEST_SUITE_P(Receivers, GoBetween, testing::ValuesIn(programs),
                         [](const auto &info) {
	                         std::string n = *info.param.name ? info.param.name : "empty";
	                         for (char &c : n)
		                         if (!std::isalnum(static_cast<unsigned char>(c)))
			                         c = '_';
	                         return n;
                         });

} // namespace
