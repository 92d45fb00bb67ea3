// Captures what the process writes to its standard output for the length
// of a scope: file descriptor 1 goes to a scratch file, opened in binary
// mode so that the bytes are kept as written.
//
//   CapturedStdout output;
//   ... code that prints ...
//   EXPECT_EQ("expected", output.Text());
#ifndef KESTRUNE_CAPTURED_STDOUT_H
#define KESTRUNE_CAPTURED_STDOUT_H

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace kestrune::test {

class CapturedStdout {
public:
    CapturedStdout() {
        char directory[MAX_PATH] = {};
        char path[MAX_PATH] = {};
        ::GetTempPathA(MAX_PATH, directory);
        ::GetTempFileNameA(directory, "out", 0, path);
        path_ = path;
        std::fflush(stdout);
        saved_ = _dup(1);
        const int file = _open(path, _O_WRONLY | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
        _dup2(file, 1);
        _close(file);
    }
    ~CapturedStdout() {
        Stop();
        ::DeleteFileA(path_.c_str());
    }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    // Ends the capture (once) and gives what was written.
    std::string Text() {
        Stop();
        std::ifstream file(path_, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    void Stop() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        _dup2(saved_, 1);
        _close(saved_);
        saved_ = -1;
    }

    std::string path_;
    int saved_ = -1;
};

}  // namespace kestrune::test

#endif  // KESTRUNE_CAPTURED_STDOUT_H
