// SPDX-License-Identifier: ISC
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "proc_parse.h"

namespace {

// One line in the form of /proc/PID/stat and what parse_stat must make of it. Where parsed is
// false, the test returns before it looks at expected, so those rows leave it empty.
struct Stat {
	const char *name;
	const char *text;
	bool parsed;
	// In the order of the initialisers: pid, comm, state, ppid, session, starttime, kernel. The
	// process group, which stands between ppid and session in the text, is left out: "S 4200 4242
	// 4100" gives ppid 4200 and session 4100.
	proc_stat expected;
};

// The 52 fields of Linux 5.x, of which pid, comm, ppid, session, flags
// and starttime (the 22nd) are read.
#define TAIL " 0 0 0 0 0 0 0 0 0 0 20 0 1 0 123456789012 1000 100 18446744073709551615 0"

// A name may hold blanks and parentheses, so only the last closing one ends it: "9 (x) S 1 2 3) R)
// S 2" is named "x) S 1 2 3) R" and has ppid 2, not 1. The kernel flag follows the ninth field:
// 2129984 is 0x208040, with Linux's PF_KTHREAD bit 0x200000 set, while 4194304 is 0x400000,
// without it. The start time in TAIL needs more than 32 bits.
const Stat stats[] = {
	{"plain", "4242 (eog) S 4200 4242 4100 34816" TAIL, true, {4242, "eog", 'S', 4200, 4100, 123456789012, false}},
	{"blanks_and_parentheses", "77 (a (b) c) R 1 77 77 0" TAIL, true, {77, "a (b) c", 'R', 1, 77, 123456789012, false}},
	{"a_name_that_looks_like_fields", "9 (x) S 1 2 3) R) S 2 9 9 0" TAIL, true,
	 {9, "x) S 1 2 3) R", 'S', 2, 9, 123456789012, false}},
	{"a_zombie", "31 (fake-viewer) Z 1 31 31 0" TAIL, true, {31, "fake-viewer", 'Z', 1, 31, 123456789012, false}},
	{"a_kernel_thread",
	 "2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 10 0 0 20 0 1 0 14 0 0 18446744073709551615 0",
	 true, {2, "kthreadd", 'S', 0, 0, 14, true}},
	{"a_program_s_flags",
	 "12545 (cat) R 12540 12540 605 0 -1 4194304 100 0 0 0 0 0 0 0 20 0 1 0 2428809 3133440 386",
	 true, {12545, "cat", 'R', 12540, 605, 2428809, false}},
	{"cut_before_starttime", "4242 (eog) S 4200 4242 4100 34816 0 0 0", false, {}},
	{"no_name", "4242 eog S 4200", false, {}},
	{"empty", "", false, {}},
};

class ParseStat : public testing::TestWithParam<Stat> {};

TEST_P(ParseStat, Fields)
{
	const Stat &c = GetParam();
	proc_stat st = {};
	// ASSERT rather than EXPECT: after a wrong answer here, comparing the fields would only add
	// noise.
	ASSERT_EQ(parse_stat(c.text, &st), c.parsed);
	if (!c.parsed)
		return;
	EXPECT_EQ(st.pid, c.expected.pid);
	EXPECT_STREQ(st.comm, c.expected.comm);
	EXPECT_EQ(st.state, c.expected.state);
	EXPECT_EQ(st.ppid, c.expected.ppid);
	EXPECT_EQ(st.session, c.expected.session);
	EXPECT_EQ(st.starttime, c.expected.starttime);
	EXPECT_EQ(st.kernel, c.expected.kernel);
}

INSTANTIATE_TEST_SUITE_P(Proc, ParseStat, testing::ValuesIn(stats),
                         [](const auto &info) { return std::string(info.param.name); });

struct Watch {
	const char *name;
	const char *line;
	bool parsed;
	// Inode, device and file handle; the handle is the empty string where the line gives none.
	watch_key expected;
};

// The numbers are hexadecimal without a prefix: "ino:ebd" is 0xebd, and "ino:100" is 256. A
// field's name must match whole, so "xino:5 ino:6" gives inode 6. A line without an inode is
// refused, even when it begins as an inotify line.
const Watch watches[] = {
	{"ext4", "inotify wd:1 ino:ebd sdev:800003 mask:fce ignored_mask:0 fhandle-bytes:8 "
	         "fhandle-type:1 f_handle:bd0e000023f0b7a3", true,
	 {0xebd, 0x800003, "bd0e000023f0b7a3"}},
	{"an_inode_above_2_to_the_32", "inotify wd:3 ino:1234567890a sdev:fd00001 mask:100", true,
	 {0x1234567890a, 0xfd00001, ""}},
	{"btrfs_subvolume", "inotify wd:2 ino:100 sdev:2c mask:400 ignored_mask:0 fhandle-bytes:c "
	                    "fhandle-type:4d f_handle:000100000000000001010000", true,
	 {0x100, 0x2c, "000100000000000001010000"}},
	{"not_inotify", "fanotify flags:10 event-flags:0", false, {}},
	{"no_inode", "inotify wd:1 sdev:800003 mask:fce", false, {}},
	{"a_field_that_ends_alike", "inotify wd:1 xino:5 ino:6 sdev:7 mask:0", true, {6, 7, ""}},
};

class ParseWatch : public testing::TestWithParam<Watch> {};

TEST_P(ParseWatch, InodeDeviceHandle)
{
	const Watch &c = GetParam();
	watch_key k = {};
	ASSERT_EQ(parse_watch(c.line, &k), c.parsed);
	if (!c.parsed)
		return;
	EXPECT_EQ(k.ino, c.expected.ino);
	EXPECT_EQ(k.sdev, c.expected.sdev);
	EXPECT_STREQ(k.handle, c.expected.handle);
}

INSTANTIATE_TEST_SUITE_P(Proc, ParseWatch, testing::ValuesIn(watches),
                         [](const auto &info) { return std::string(info.param.name); });

struct Same {
	const char *name;
	watch_key a, b;
	bool same;
};

// Inode and device must both agree, and two known handles as well: 256 on 0x2c with "0001" and
// with "0002" are two objects. An empty handle rules nothing out, so "aa" against "" still counts
// as the same.
const Same sames[] = {
	{"one_file", {5, 7, "aa"}, {5, 7, "aa"}, true},
	// btrfs: every subvolume's root is inode 256 of one superblock.
	{"two_subvolumes", {256, 0x2c, "0001"}, {256, 0x2c, "0002"}, false},
	{"another_file_system", {5, 7, ""}, {5, 8, ""}, false},
	{"a_handle_not_known", {5, 7, "aa"}, {5, 7, ""}, true},
};

class SameObject : public testing::TestWithParam<Same> {};

TEST_P(SameObject, ByInodeDeviceAndHandle)
{
	const Same &c = GetParam();
	EXPECT_EQ(same_object(c.a, c.b), c.same);
}

INSTANTIATE_TEST_SUITE_P(Proc, SameObject, testing::ValuesIn(sames),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

struct Split {
	const char *name;
	char sep;
	// Each piece is fed by a call of its own, as one read would deliver it; its end need not be
	// the end of an item.
	std::vector<std::string> pieces;
	std::vector<std::string> items;
};

// Defined ahead of splits, whose initialiser cuts it up: objects of one file are constructed in
// the order of their definitions.
const std::string long_line(5000, 'x');

const Split splits[] = {
	{"lines_whole", '\n', {"a b\nc d\n"}, {"a b", "c d"}},
	{"a_line_cut_at_a_read_s_end", '\n', {"inotify wd:1 ino:e", "bd sdev:8\nnext\n"},
	 {"inotify wd:1 ino:ebd sdev:8", "next"}},
	// An instance of many watches: its fdinfo is longer than the buffer,
	// and so is a line that no kernel writes.
	{"an_fdinfo_over_4_kib", '\n',
	 {std::string(3000, 'a') + "\n", std::string(3000, 'b') + "\n" + "last"},
	 {std::string(3000, 'a'), std::string(3000, 'b'), "last"}},
	{"a_line_longer_than_the_buffer_skipped", '\n',
	 {long_line.substr(0, 2500), long_line.substr(2500) + "\nafter\n"}, {"after"}},
	{"children_without_a_blank_at_the_end", ' ', {"12 345 6", "78"}, {"12", "345", "678"}},
	{"empty", ' ', {""}, {}},
};

class Splitter : public testing::TestWithParam<Split> {};

TEST_P(Splitter, ItemsWholeAcrossPieces)
{
	const Split &c = GetParam();
	// One splitter serves all the pieces of a case, so that the start of an item is kept from one
	// feed to the next: "6" and then "78" come out as "678".
	splitter s = {c.sep, {}, 0, false};
	std::vector<std::string> got;
	// Copies each item into a string of its own, and returns false to ask for more.
	auto take = [&got](const char *item) {
		got.emplace_back(item);
		return false;
	};
	for (const std::string &piece : c.pieces)
		feed(s, piece.data(), piece.size(), take);
	// Gives out the last item when no separator follows it, such as "last" or "678"; it must come
	// after every piece has been fed.
	finish(s, take);
	EXPECT_EQ(got, c.items);
}

INSTANTIATE_TEST_SUITE_P(Proc, Splitter, testing::ValuesIn(splits),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Splitter, StopsWhereAsked)
{
	splitter s = {' ', {}, 0, false};
	int seen = 0;
	const char list[] = "1 2 3 ";
	// The size less one leaves out the terminating zero. The callback returns true at "2", so feed
	// returns true as well, and "3" is not given though a blank ends it.
	EXPECT_TRUE(feed(s, list, sizeof list - 1, [&seen](const char *) { return ++seen == 2; }));
	EXPECT_EQ(seen, 2);
}

} // namespace
