// DOS names on the host file system, error numbers, whole-file replacement,
// directory search and text lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/services/dosfile.h"

namespace fs = std::filesystem;

namespace {

class DosFiles : public ::testing::Test {
protected:
    fs::path root;
    void SetUp() override {
        char tmpl[] = "/tmp/dosfile_test.XXXXXX";
        root = mkdtemp(tmpl);
        fs::create_directories(root / "bbs" / "node1");
        write(root / "bbs" / "node1" / "door.sys", "COM1:\r\n");
        setenv("DOOR_DRIVE_C", (root / "bbs").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("DOOR_DRIVE_C");
        fs::permissions(root, fs::perms::owner_all);
        fs::remove_all(root);
    }
    static void write(const fs::path& p, const std::string& s) {
        std::ofstream(p, std::ios::binary) << s;
    }
    std::string host(const std::string& rel) { return (root / rel).string(); }
};

}  // namespace

TEST_F(DosFiles, NamesMatchWithoutCaseAndBothSeparators) {
    std::string up = root.string();
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Every component of an upper-cased absolute name is found, /tmp included.
    EXPECT_EQ(dosHostPath(up + "/BBS/NODE1/DOOR.SYS"), host("bbs/node1/door.sys"));
    EXPECT_EQ(dosHostPath(root.string() + "\\BBS\\Node1\\Door.Sys"), host("bbs/node1/door.sys"));
    EXPECT_EQ(dosHostPath("C:\\NODE1\\DOOR.SYS"), host("bbs/node1/door.sys"));
    EXPECT_EQ(dosHostPath("c:/node1/door.sys"), host("bbs/node1/door.sys"));
    // A missing component keeps its case, and so does everything after it.
    EXPECT_EQ(dosHostPath("C:\\NODE1\\NEW\\FILE.DAT"), host("bbs/node1/NEW/FILE.DAT"));

    // An exact match wins over a case-insensitive one.
    write(root / "bbs" / "node1" / "DOOR.SYS", "other");
    // Both spellings now exist side by side, so each name must find its own file. This needs a
    // host file system that tells case apart.
    EXPECT_EQ(dosHostPath("C:\\NODE1\\DOOR.SYS"), host("bbs/node1/DOOR.SYS"));
    EXPECT_EQ(dosHostPath("C:\\NODE1\\door.sys"), host("bbs/node1/door.sys"));
}

TEST_F(DosFiles, ErrorNumbers) {
    DosFile f;
    // A missing last component gives file not found, while a missing directory before it gives
    // path not found. Opening for write does not create the directory either.
    EXPECT_EQ(dosOpen(f, "C:\\NODE1\\MISSING.DAT", DosMode::read), DOS_FILE_NOT_FOUND);
    EXPECT_EQ(dosOpen(f, "C:\\NOWHERE\\DOOR.SYS", DosMode::read), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(dosOpen(f, "C:\\NOWHERE\\DOOR.SYS", DosMode::write), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(dosOpen(f, "C:\\NODE1", DosMode::read), DOS_ACCESS_DENIED);  // a directory
    std::string data;
    EXPECT_EQ(dosReadFile("C:\\NODE1\\MISSING.DAT", data), DOS_FILE_NOT_FOUND);
    EXPECT_EQ(dosDelete("C:\\NODE1\\MISSING.DAT"), DOS_FILE_NOT_FOUND);
    EXPECT_FALSE(dosFileExists("C:\\NODE1"));
    EXPECT_TRUE(dosFileExists("C:\\NODE1\\DOOR.SYS"));

    // Reading past the end, and operations on a closed file.
    ASSERT_EQ(dosOpen(f, "C:\\NODE1\\DOOR.SYS", DosMode::read), DOS_OK);
    char buf[16];
    // Seven bytes are the whole file, so this read succeeds right up to the end and the next
    // single byte is past it.
    EXPECT_EQ(dosReadExact(f, buf, 7), DOS_OK);
    EXPECT_EQ(dosReadExact(f, buf, 1), DOS_READ_PAST_END);
    // Starts at a wrong value to show that dosRead sets the count. Unlike dosReadExact, it reports
    // the end of the file as success with 0 bytes.
    size_t got = 9;
    EXPECT_EQ(dosRead(f, buf, sizeof buf, got), DOS_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(dosClose(f), DOS_OK);
    EXPECT_EQ(dosRead(f, buf, 1, got), DOS_FILE_NOT_OPEN);
    EXPECT_EQ(dosClose(f), DOS_FILE_NOT_OPEN);

    if (geteuid() != 0) {  // root ignores permission bits
        // Without write permission names can still be looked up, but no entry can be made. The
        // replacement is refused although DOOR.SYS itself stays writable, because the new contents
        // go through a second file in the same directory.
        fs::permissions(root / "bbs" / "node1", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(dosOpen(f, "C:\\NODE1\\NEW.DAT", DosMode::write), DOS_ACCESS_DENIED);
        EXPECT_EQ(dosReplaceFile("C:\\NODE1\\DOOR.SYS", "x", 1), DOS_ACCESS_DENIED);
        fs::permissions(root / "bbs" / "node1", fs::perms::owner_all);
    }
}

TEST_F(DosFiles, WriteSeekSizeAndReplace) {
    DosFile f;
    ASSERT_EQ(dosOpen(f, "C:\\NODE1\\PLAYERS.DAT", DosMode::write), DOS_OK);
    EXPECT_EQ(dosWrite(f, "abcdef", 6), DOS_OK);
    EXPECT_EQ(dosClose(f), DOS_OK);
    ASSERT_EQ(dosOpen(f, "C:\\NODE1\\players.dat", DosMode::readWrite), DOS_OK);
    EXPECT_EQ(f.hostPath, host("bbs/node1/PLAYERS.DAT"));
    EXPECT_EQ(dosSeek(f, 2), DOS_OK);
    EXPECT_EQ(dosWrite(f, "XY", 2), DOS_OK);
    uint32_t size = 0;
    EXPECT_EQ(dosSize(f, size), DOS_OK);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(dosFlush(f), DOS_OK);
    dosClose(f);
    std::string data;
    EXPECT_EQ(dosReadFile("C:\\NODE1\\PLAYERS.DAT", data), DOS_OK);
    EXPECT_EQ(data, "abXYef");

    // Replacement keeps the name found, the permissions, and leaves no temporary file.
    chmod(host("bbs/node1/PLAYERS.DAT").c_str(), 0640);
    EXPECT_EQ(dosReplaceFile("C:\\NODE1\\players.dat", "new", 3), DOS_OK);
    EXPECT_EQ(dosReadFile("C:\\NODE1\\PLAYERS.DAT", data), DOS_OK);
    EXPECT_EQ(data, "new");
    EXPECT_EQ(fs::status(host("bbs/node1/PLAYERS.DAT")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    int entries = 0;
    for (const auto& e : fs::directory_iterator(root / "bbs" / "node1"))
        entries += e.is_regular_file();
    EXPECT_EQ(entries, 2);
    EXPECT_EQ(dosReplaceFile("C:\\NOWHERE\\X.DAT", "x", 1), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(dosDelete("C:\\NODE1\\PLAYERS.DAT"), DOS_OK);
    EXPECT_FALSE(dosFileExists("C:\\NODE1\\PLAYERS.DAT"));
}

TEST_F(DosFiles, LockIsExclusiveBetweenHolders) {
    DosLock a, b;
    // The lock is held on a separate .lck file beside the data file, so PLAYERS.DAT itself does
    // not have to exist.
    ASSERT_EQ(dosLock(a, "C:\\NODE1\\PLAYERS.DAT"), DOS_OK);
    EXPECT_TRUE(fs::exists(host("bbs/node1/PLAYERS.DAT.lck")));
    // flock locks belong to the open file: a second open cannot take it now.
    int fd = open(host("bbs/node1/PLAYERS.DAT.lck").c_str(), O_RDWR);
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
    dosUnlock(a);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    // The descriptor has just taken the lock itself, and closing it lets go. Left open, it would
    // still hold the lock when b asks for it.
    close(fd);
    EXPECT_EQ(dosLock(b, "C:\\NODE1\\PLAYERS.DAT"), DOS_OK);
    dosUnlock(b);
    dosUnlock(b);  // twice is harmless
}

TEST_F(DosFiles, StaleCopiesOfAKilledReplaceAreRemovedAndNothingElse) {
    fs::path dir = root / "bbs";
    for (const char* n :
         {"players.dat", ".players.dat.Ab12Cd", ".players.dat.zz", ".other.dat.Ab12Cd"})
        write(dir / n, "x");
    dosRemoveStaleCopies("C:\\PLAYERS.DAT");
    EXPECT_FALSE(fs::exists(dir / ".players.dat.Ab12Cd"));
    for (const char* n : {"players.dat", ".players.dat.zz", ".other.dat.Ab12Cd"})
        EXPECT_TRUE(fs::exists(dir / n)) << n;
}

TEST_F(DosFiles, FindFilesWithWildcards) {
    for (const char* n : {"dorinfo1.def", "DORINFO2.DEF", "readme", "help.hlp"})
        write(root / "bbs" / n, "");
    fs::create_directories(root / "bbs" / "dir.def");
    EXPECT_EQ(dosFindFiles("C:\\DORINFO?.DEF"),
              (std::vector<std::string>{"DORINFO2.DEF", "dorinfo1.def"}));
    EXPECT_EQ(dosFindFiles("C:\\*.DEF"),
              (std::vector<std::string>{"DORINFO2.DEF", "dorinfo1.def"}));
    EXPECT_EQ(dosFindFiles("C:\\*.*").size(), 4u);
    EXPECT_EQ(dosFindFiles("C:\\README.*"), std::vector<std::string>{"readme"});
    EXPECT_TRUE(dosFindFiles("C:\\NOWHERE\\*.*").empty());
}

TEST(DosTextLines, LineEndsAndCtrlZ) {
    struct Case {
        std::string data;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\rc", {"a", "b", "c"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\r\nb\x1A"
         "c\r\n",
         {"a", "b"}},
        {"abcdef\r\n", {"abc"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dosTextLines(c.data, c.data == "abcdef\r\n" ? 3 : 255), c.lines) << c.data;
}

// A path the door writes must be recognised as a file it keeps however it is
// spelled: letter case, a drive letter, a symbolic link, a file not made yet.
TEST_F(DosFiles, SameFileThroughCaseDrivesAndLinks) {
    write(root / "bbs" / "players.dat", "roster");
    write(root / "bbs" / "other.dat", "other");
    fs::create_symlink(root / "bbs" / "players.dat", root / "bbs" / "link.txt");
    fs::create_directories(root / "shared");
    // A second route to the same directory, so shared/BBS/players.dat needs both case matching and
    // link following to reach the roster.
    fs::create_directory_symlink(root / "bbs", root / "shared" / "bbs");
    std::string bbs = (root / "bbs").string();
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {bbs + "/players.dat", bbs + "/PLAYERS.DAT", true},
        {bbs + "/players.dat", "C:\\PLAYERS.DAT", true},
        {bbs + "/players.dat", "c:/Link.Txt", true},
        {bbs + "/players.dat", (root / "shared" / "BBS" / "players.dat").string(), true},
        {"C:\\NEW.TXT", bbs + "/new.txt", true},  // neither made yet: the same once made
        {"C:\\NODE1\\NEW.TXT", bbs + "/node1/../node1/new.txt", true},
        {bbs + "/players.dat", bbs + "/other.dat", false},
        {bbs + "/players.dat", "C:\\NODE1\\PLAYERS.DAT", false},
        {"C:\\NEW.TXT", "C:\\NEW.ANS", false},
    };
    // Asked in both orders, as the answer must not depend on which name comes first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(dosSameFile(c.a, c.b), c.same);
        EXPECT_EQ(dosSameFile(c.b, c.a), c.same);
    }
}

// Files that outside hands may point anywhere: only a regular file within the
// bound is read, and nothing blocks (a FIFO with no writer would hold open() for ever).
TEST_F(DosFiles, SmallFilesAreRegularAndBounded) {
    fs::path node = root / "bbs" / "node1";
    // A device that never reaches an end, reached through a link with an ordinary name. The type
    // that counts is that of the link's target, which is why link.sys is still accepted.
    fs::create_symlink("/dev/zero", node / "zero.sys");
    ASSERT_EQ(::mkfifo((node / "fifo.sys").c_str(), 0600), 0);
    fs::create_symlink(node / "door.sys", node / "link.sys");
    // The bound is inclusive: 65536 bytes are read whole, and one byte more is refused without
    // handing back a part.
    write(node / "full.sys", std::string(65536, 'x'));
    write(node / "over.sys", std::string(65537, 'x'));
    struct Case {
        const char* name;
        uint16_t err;
        std::size_t size;
    } cases[] = {
        {"C:\\NODE1\\DOOR.SYS", DOS_OK, 7},
        {"C:\\NODE1\\LINK.SYS", DOS_OK, 7},  // a symlink to a regular file is fine
        {"C:\\NODE1\\FULL.SYS", DOS_OK, 65536},
        {"C:\\NODE1\\OVER.SYS", DOS_NOT_ENOUGH_MEMORY, 0},
        {"C:\\NODE1\\ZERO.SYS", DOS_ACCESS_DENIED, 0},
        {"C:\\NODE1\\FIFO.SYS", DOS_ACCESS_DENIED, 0},
        {"C:\\NODE1", DOS_ACCESS_DENIED, 0},
        {"C:\\NODE1\\MISSING.SYS", DOS_FILE_NOT_FOUND, 0},
    };
    for (const Case& c : cases) {
        // Old contents must not survive a failed read, so each refusal expects size 0 instead of
        // the 5 bytes put here.
        std::string data = "stale";
        EXPECT_EQ(dosReadSmallFile(c.name, data), c.err) << c.name;
        EXPECT_EQ(data.size(), c.size) << c.name;
    }
}

namespace {

// Which kind of file stands at path (as lstat sees it), for checking that a refused
// one was left as it was.
mode_t kindAt(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

}  // namespace

// A FIFO, a directory, a socket (and, as root, a device node made here) where a
// file should be: every way in refuses it before a byte moves, never blocks on
// it, makes no lock file or copy beside it, and says what it is.
TEST_F(DosFiles, WhatIsNotARegularFileIsRefusedEveryWayIn) {
    fs::path things = root / "things";
    fs::create_directories(things);
    std::vector<std::pair<std::string, const char*>> kinds = {
        {"fifo", "FIFO"}, {"dir", "a directory"}, {"sock", "a socket"}};
    ASSERT_EQ(mkfifo((things / "fifo").c_str(), 0666), 0);
    fs::create_directories(things / "dir");
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (things / "sock").c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(mknod((things / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        kinds.push_back({"null", "a character device"});
    }
    using Way = std::function<uint16_t(const std::string&)>;
    const std::vector<std::pair<const char*, Way>> ways = {
        {"read",
         [](const std::string& n) {
             DosFile f;
             return dosOpen(f, n, DosMode::read);
         }},
        {"update",
         [](const std::string& n) {
             DosFile f;
             return dosOpen(f, n, DosMode::readWrite);
         }},
        {"create",
         [](const std::string& n) {
             DosFile f;
             return dosOpen(f, n, DosMode::write);
         }},
        {"small file",
         [](const std::string& n) {
             std::string d;
             return dosReadSmallFile(n, d);
         }},
        {"replace", [](const std::string& n) { return dosReplaceFile(n, "x", 1); }},
        {"lock",
         [](const std::string& n) {
             DosLock l;
             return dosLock(l, n);
         }},
        {"check replace", [](const std::string& n) { return dosCheckReplace(n); }},
        {"check open", [](const std::string& n) { return dosCheckOpen(n); }},
    };
    for (const auto& [name, what] : kinds) {
        // Reached directly and through a link of the door's own user.
        fs::create_symlink(things / name, root / ("link-" + name));
        for (const fs::path& path : {things / name, root / ("link-" + name)}) {
            mode_t kind = kindAt(things / name);
            for (const auto& [way, call] : ways) {
                SCOPED_TRACE(path.string() + ": " + way);
                EXPECT_EQ(call(path.string()), DOS_ACCESS_DENIED);
                EXPECT_NE(dosRefusalText().find(what), std::string::npos) << dosRefusalText();
                EXPECT_EQ(kindAt(things / name), kind);
            }
        }
    }
    close(s);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(things)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    std::vector<std::string> made = {"dir", "fifo", "sock"};
    if (geteuid() == 0) made.insert(made.begin() + 2, "null");
    EXPECT_EQ(left, made);  // no NAME.lck, no copy
    // A lock file that is a directory refuses the lock.
    write(things / "data", "d");
    fs::create_directories(things / "data.lck");
    DosLock lock;
    EXPECT_EQ(dosLock(lock, (things / "data").string()), DOS_ACCESS_DENIED);
    EXPECT_NE(dosRefusalText().find("data.lck is a directory"), std::string::npos)
        << dosRefusalText();
    EXPECT_EQ(dosCheckLock((things / "data").string()), DOS_ACCESS_DENIED);
}

// A link another user owns, in a directory others can write, is never followed;
// the door's own links still are (a roster shared by two boards), and one to a
// file not there yet creates it only on a way no one else can change.
TEST_F(DosFiles, LinksAreFollowedOnlyWhereNoOneElseCouldHaveAimedThem) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's link";
    const uid_t other = 65534;
    fs::path pub = root / "pub", shared = root / "shared", secret = root / "secret";
    fs::create_directories(pub);
    fs::create_directories(shared);
    chmod(pub.c_str(), 01777);
    write(secret, "keep");
    fs::create_symlink(secret, pub / "RANKINGS.TXT");
    ASSERT_EQ(lchown((pub / "RANKINGS.TXT").c_str(), other, other), 0);
    EXPECT_EQ(dosReplaceFile((pub / "RANKINGS.TXT").string(), "x", 1), DOS_ACCESS_DENIED);
    EXPECT_NE(dosRefusalText().find("symbolic link of user 65534"), std::string::npos)
        << dosRefusalText();
    DosFile f;
    EXPECT_EQ(dosOpen(f, (pub / "RANKINGS.TXT").string(), DosMode::read), DOS_ACCESS_DENIED);
    std::string data;
    ASSERT_EQ(dosReadFile(secret.string(), data), DOS_OK);
    EXPECT_EQ(data, "keep");

    // The door's own link: replaced in the target's directory, the link kept.
    write(shared / "players.dat", "old");
    fs::create_symlink(shared / "players.dat", root / "bbs" / "players.dat");
    EXPECT_EQ(dosReplaceFile("C:\\PLAYERS.DAT", "new", 3), DOS_OK);
    EXPECT_TRUE(fs::is_symlink(root / "bbs" / "players.dat"));
    ASSERT_EQ(dosReadFile((shared / "players.dat").string(), data), DOS_OK);
    EXPECT_EQ(data, "new");

    // Dangling: created where only root can write the way, refused where others can.
    fs::create_symlink(shared / "new.dat", root / "bbs" / "new.dat");
    EXPECT_EQ(dosReplaceFile("C:\\NEW.DAT", "n", 1), DOS_OK);
    EXPECT_TRUE(fs::is_regular_file(shared / "new.dat"));
    fs::create_symlink(pub / "made.dat", root / "bbs" / "made.dat");
    EXPECT_EQ(dosReplaceFile("C:\\MADE.DAT", "n", 1), DOS_ACCESS_DENIED);
    EXPECT_NE(dosRefusalText().find("does not exist"), std::string::npos) << dosRefusalText();
    EXPECT_FALSE(fs::exists(pub / "made.dat"));
    // Nothing there yet is "still named" through a dangling link, so a first save can commit.
    EXPECT_TRUE(dosStillNames("C:\\MADE.DAT", DosFile{}));
}

TEST_F(DosFiles, AFileOf4GiBOrMoreIsTooLargeNotItsLowBits) {
    fs::path big = root / "bbs" / "big.dat";
    write(big, "");
    fs::resize_file(big, (uint64_t{1} << 32) + 262);
    DosFile f;
    ASSERT_EQ(dosOpen(f, big.string(), DosMode::read), DOS_OK);
    uint32_t size = 7;
    EXPECT_EQ(dosSize(f, size), DOS_NOT_ENOUGH_MEMORY);
    dosClose(f);
}
