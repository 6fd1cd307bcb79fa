/*
 * Sets up what a command runs with, reports failures under the command's name and tells whether
 * the data directory is there.
 */
#include "admin/context.h"

#include "admin/file_store/bank_view.h"
#include "admin/output/display_text.h"

namespace admin {

namespace {

// An empty directory stays empty, as a lone "/" would make names put after it start at the root;
// "data" becomes "data/".
std::string With_Separator(const std::string& directory) {
    if (directory.empty()) return "";
    const char last = directory.back();
    if (last == '/' || last == '\\') return directory;
    return directory + "/";
}

}  // namespace

Context::Context(const Invocation& parsed, std::ostream& out_stream, std::ostream& err_stream)
    : invocation(parsed),
      directory(With_Separator(parsed.data)),
      out(out_stream),
      err(err_stream) {}

void Context::Fail(const std::string& text) const {
    progress.Finish();
    err << "bank-admin: " << invocation.command << ": " << text << "\n";
}

bool Context::Directory_Is_There() const {
    // An empty prefix stands for the working directory, which is asked for as ".".
    if (State_Of(directory.empty() ? "." : directory) == PATH_DIRECTORY) return true;
    Fail("cannot use data directory \"" + Escaped(invocation.data) +
         "\": it is not there, or not a directory");
    return false;
}

}  // namespace admin
