// Path names: absolute forms with "~" and the PATH search, "./" and "../"
// resolution, working-directory prefixes and the upward file search.
#include "Dava/path.h"
#include "Dava/okmalloc.h"
#include "Dava/string.h"

#include "os_tmpdir.h"

#include <gtest/gtest.h>

#include <pwd.h>

#include <cstring>
#include <string>

using ostest::TempDir;

namespace {

// Returns a heap result as a std::string and releases it; "<null>" for null.
std::string take(char *s)
{
    if (!s) return "<null>";
    std::string out = s;
    Ymalloc_free(s);
    return out;
}

// A scratch directory as the working directory, with its path resolved so
// that it matches what getcwd reports.
struct PathScene {
    TempDir tmp;
    std::string dir;
    PathScene()
    {
        char real[8192];
        if (tmp.ok() && realpath(tmp.path().c_str(), real)) dir = real;
    }
    std::string operator/(const std::string &name) const { return dir + "/" + name; }
};

}  // namespace

TEST(Ypath_rel, ResolvesLeadingDotComponents)
{
    struct {
        const char *dir;
        const char *name;
        const char *expected;
    } cases[] = {
        {"/a/b/c", "../../x", "/a/x"},
        {"/a/b", "./y", "/a/b/y"},
        {"/a", "../x", "<null>"},
        {"/a/b/", "../x", "/a/b/x"},
        {"/a/b", "../../..", "<null>"},
        {"/a/b", "x", "/a/b/x"},
        {"/a/b", "./../x", "/a/x"},
        {"/a/b", "././x", "/a/b/./x"},  // only one leading "./" is skipped
        {"/a/b/c", "../.hidden", "/a/b/.hidden"},
        {"rel", "../x", "<null>"},  // no "/" left to cut at
        {"", "x", "<null>"},
    };
    for (const auto &c : cases) EXPECT_EQ(take(Ypath_rel(c.dir, c.name)), c.expected) << c.dir << " + " << c.name;
    EXPECT_EQ(Ypath_rel(nullptr, "x"), nullptr);
    EXPECT_EQ(Ypath_rel("/a", nullptr), nullptr);
}

TEST(Ypath_abs, CandidatesAndPathSearch)
{
    PathScene s;
    ASSERT_FALSE(s.dir.empty());
    ostest::CwdGuard cwd(s.dir);
    ASSERT_TRUE(cwd.ok());
    ASSERT_EQ(mkdir((s / "A").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((s / "B").c_str(), 0700), 0);
    ostest::write_file(s / "B/tool", "");
    ostest::write_file(s / "A/passwd", "");
    ostest::write_file(s / "B/such", "");
    ostest::write_file(s / "tool2", "");
    ostest::write_file(s / "B/tool2", "");
    ostest::write_file(s / ".hidden", "");
    ASSERT_EQ(mkdir((s / "sub").c_str(), 0700), 0);
    std::string path = (s / "A") + "::" + (s / "B") + "\t/nonexistent-dava";
    ostest::EnvGuard env("PATH", path.c_str());
    std::string base = s.dir.substr(s.dir.rfind('/') + 1);

    struct {
        std::string name;
        int want_file;
        std::string expected;
    } cases[] = {
        {"/etc", 0, "/etc"},
        {"/etc/passwd", 1, "/etc/passwd"},
        {"/etc/passwd", 0, s / "A/passwd"},  // not a directory: the PATH search finds any kind
        {"/no/such", 1, s / "B/such"},
        {"/no/such-either", 1, "/no/such-either"},
        {"tool", 1, s / "B/tool"},
        {"tool2", 1, s / "tool2"},  // the working directory comes first
        {"sub", 0, s / "sub"},
        {"missing", 1, s / "missing"},
        {".hidden", 1, s / ".hidden"},
        {"./tool2", 1, s / "tool2"},
        {"../" + base + "/tool2", 1, s / "tool2"},
        {"./B/tool", 1, s / "B/tool"},
    };
    for (const auto &c : cases) EXPECT_EQ(std::string(Ypath_abs(c.name.c_str(), c.want_file)), c.expected) << c.name;

    // A climb past the root keeps the unresolved composed form.
    std::string climb;
    for (int i = 0; i < 40; ++i) climb += "../";
    climb += "nothing-here";
    EXPECT_EQ(std::string(Ypath_abs(climb.c_str(), 1)), s.dir + "/" + climb);
    // No name: the working directory.
    EXPECT_EQ(std::string(Ypath_abs("", 0)), s.dir);
    EXPECT_EQ(std::string(Ypath_abs(nullptr, 0)), s.dir);
}

TEST(Ypath_abs, WithoutPathVariable)
{
    PathScene s;
    ASSERT_FALSE(s.dir.empty());
    ostest::CwdGuard cwd(s.dir);
    ostest::EnvGuard env("PATH", nullptr);
    EXPECT_EQ(std::string(Ypath_abs("sh", 1)), s / "sh");
}

TEST(Ypath_abs, TildeForms)
{
    PathScene s;
    ASSERT_FALSE(s.dir.empty());
    ostest::write_file(s / "x-in-path", "");
    ostest::EnvGuard env("PATH", s.dir.c_str());
    struct passwd *pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    std::string home = pw->pw_dir;
    std::string user = pw->pw_name;

    struct {
        std::string name;
        int want_file;
        std::string expected;
    } cases[] = {
        {"~/dava-os-none", 1, home + "/dava-os-none"},
        {"~" + user + "/dava-os-none", 1, home + "/dava-os-none"},
        {"~" + user + "/dava-os-none trailing words", 1, home + "/dava-os-none"},
        {"~no-such-user-dava/f", 1, "no-such-user-dava/f"},  // the name stands for the home
        {"~", 0, home + "/"},
        {"~/x-in-path", 1, s / "x-in-path"},  // not at home: PATH finds the base name
        {"~" + user + "/sub/x-in-path", 1, s / "x-in-path"},
    };
    for (const auto &c : cases) EXPECT_EQ(std::string(Ypath_abs(c.name.c_str(), c.want_file)), c.expected) << c.name;

    if (struct passwd *root = getpwnam("root")) {
        std::string root_home = root->pw_dir;
        EXPECT_EQ(std::string(Ypath_abs("~root/dava-os-none", 1)), root_home + "/dava-os-none");
    }
}

TEST(Ypath_fully_qualified, PrefixesWorkingDirectory)
{
    PathScene s;
    ASSERT_FALSE(s.dir.empty());
    ostest::CwdGuard cwd(s.dir);
    const char *abs = "/already/absolute";
    EXPECT_EQ(Ypath_fully_qualified(abs, nullptr), abs);
    char buffer[8192];
    EXPECT_EQ(Ypath_fully_qualified("rel/name", buffer), buffer);
    EXPECT_EQ(std::string(buffer), s / "rel/name");
    // Without a buffer the relative heap name is released and a new one returned.
    char *heap = Ystrclone("file");
    char *full = Ypath_fully_qualified(heap, nullptr);
    EXPECT_EQ(take(full), s / "file");
    EXPECT_EQ(Ypath_fully_qualified(nullptr, buffer), nullptr);
}

TEST(Ypath_adjust_file_name, SearchesUpwardNearestFirst)
{
    PathScene s;
    ASSERT_FALSE(s.dir.empty());
    ASSERT_EQ(mkdir((s / "a").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((s / "a/b").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((s / "a/b/c").c_str(), 0700), 0);
    ostest::write_file(s / "a/target", "");
    ostest::write_file(s / "target", "");
    ostest::write_file(s / "a/b/packed.gz", "");
    ostest::CwdGuard cwd(s / "a/b/c");
    ASSERT_TRUE(cwd.ok());

    EXPECT_EQ(take(Ypath_adjust_file_name("target", 0)), "<null>");
    EXPECT_EQ(take(Ypath_adjust_file_name("target", 1)), "<null>");
    EXPECT_EQ(take(Ypath_adjust_file_name("target", 2)), s / "a/target");
    EXPECT_EQ(take(Ypath_adjust_file_name("target", 5)), s / "a/target");
    // The compressed form counts as the file.
    EXPECT_EQ(take(Ypath_adjust_file_name("packed", 3)), s / "a/b/packed");
    // Absolute and "~" names come back unchanged.
    EXPECT_EQ(take(Ypath_adjust_file_name("/x/y", 3)), "/x/y");
    EXPECT_EQ(take(Ypath_adjust_file_name("~u/y", 3)), "~u/y");
    // A climb past the root ends the search.
    EXPECT_EQ(take(Ypath_adjust_file_name("nowhere-dava", 200)), "<null>");
    EXPECT_EQ(Ypath_adjust_file_name(nullptr, 1), nullptr);
}
