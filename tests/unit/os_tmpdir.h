// Test helpers for the operating-system modules: a scratch directory made
// with mkdtemp and removed with everything in it, output capture, small
// file helpers and a guard that restores an environment variable.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace ostest {

inline int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path);
}

// Removes a tree without following symbolic links.
inline void remove_tree(const std::string &path)
{
    nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

class TempDir {
public:
    explicit TempDir(const char *base = "/tmp")
    {
        std::string tmpl = std::string(base) + "/dava-os-XXXXXX";
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempDir()
    {
        if (!path_.empty()) {
            // Directories made unreadable by a test must be removable again.
            chmod(path_.c_str(), 0700);
            remove_tree(path_);
        }
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    bool ok() const { return !path_.empty(); }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Sets (or with a null value unsets) an environment variable for one scope.
class EnvGuard {
public:
    EnvGuard(const char *name, const char *value) : name_(name)
    {
        const char *old = getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

// Changes the working directory for one scope.
class CwdGuard {
public:
    explicit CwdGuard(const std::string &dir)
    {
        char buf[8192];
        if (getcwd(buf, sizeof buf)) old_ = buf;
        ok_ = chdir(dir.c_str()) == 0;
    }
    ~CwdGuard()
    {
        if (!old_.empty() && chdir(old_.c_str()) != 0) std::abort();
    }
    bool ok() const { return ok_; }

private:
    std::string old_;
    bool ok_ = false;
};

}  // namespace ostest
