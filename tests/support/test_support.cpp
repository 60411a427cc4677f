/*
 * Swaps the process-wide message box handler for one that records while its object lives, then
 * puts the old one back, and keeps scratch folders that go with their object.
 */
#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

BoxRecorder::BoxRecorder(int answer) {
    previous_ = SetMessageBoxHandler([this, answer](const char* text, unsigned) {
        texts_.emplace_back(text);
        return answer;
    });
}

BoxRecorder::~BoxRecorder() { SetMessageBoxHandler(previous_); }

std::string fixture(const std::string& relative) {
    return std::string(QUVO_FIXTURES) + "/" + relative;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quvo-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error code form reports failure without throwing, which a destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}
