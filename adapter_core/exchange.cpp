// Exchange: argument rules, the path rule, errno reason words and the answer line of the swap mode.
#include "adapter_core/exchange.h"

#include <cerrno>

#include "adapter_core/bundle_path.h"
#include "adapter_core/unicode_text.h"

namespace adapter::Exchange {

// Decides whether the command line asks for a swap of two bundle directories, checks the paths,
// calls a swap function supplied by the caller and words the outcome. request() comes first: an
// empty result means that another mode was chosen, a UsageError that the mode word was there but
// the arguments were wrong. A valid Request goes to perform(), which turns a nonzero errno value
// into a refusal through reason(). The checks here look only at text; whether two texts lead to
// one directory is left to the sameDirectory callback.
std::optional<std::variant<Request, UsageError>> request(
    const std::vector<std::string>& arguments) {
  if (arguments.size() < 2 || arguments[1] != modeArgument) return std::nullopt;
  const std::size_t pathCount = arguments.size() - 2;
  if (pathCount != 2) {
    return UsageError{"exchange takes two paths, not " + std::to_string(pathCount) + "."};
  }
  const std::string& from = arguments[2];
  const std::string& to = arguments[3];
  if (!isBundleContents(from) || !isBundleContents(to)) {
    return UsageError{"each path must be an absolute <name>.app/Contents path."};
  }
  // Canonical forms make a precomposed é equal to e plus a combining accent. Letter case is not
  // folded, so Notes.app and notes.app pass as different.
  if (from == to || UnicodeText::canonicalForm(from) == UnicodeText::canonicalForm(to)) {
    return UsageError{"the two paths must differ."};
  }
  return Request{from, to};
}

// Walks the pieces between slashes and keeps the last two. For /Applications/Notes.app/Contents
// the loop ends with previous "Notes.app", piece "Contents" and pieceCount 3. A trailing or
// doubled slash gives an empty piece, which is refused.
bool isBundleContents(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  std::string_view rest = path.substr(1);
  std::string_view previous;
  std::string_view piece;
  std::size_t pieceCount = 0;
  while (true) {
    const std::size_t slash = rest.find('/');
    previous = piece;
    piece = rest.substr(0, slash);
    ++pieceCount;
    if (piece.empty() || piece == "." || piece == "..") return false;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return pieceCount >= 2 && piece == "Contents" && BundlePath::isBundleName(previous);
}

Answer perform(const Request& request, const Swap& swap) {
  const std::int32_t result = swap(request.from, request.to);
  if (result == 0) return Answer::exchanged();
  return Answer::refused(reason(result));
}

Answer perform(const Request& request, const Swap& swap, const SameDirectory& sameDirectory) {
  if (sameDirectory(request.from, request.to)) return Answer::refused(reason(EINVAL));
  return perform(request, swap);
}

const std::map<std::int32_t, std::string>& errnoNames() {
  // Keyed by this platform's constants, whose values differ between systems.
  static const std::map<std::int32_t, std::string> names = [] {
    std::map<std::int32_t, std::string> table = {
        {EACCES, "eacces"},   {EBUSY, "ebusy"},
        {EDQUOT, "edquot"},   {EINVAL, "einval"},
        {EIO, "eio"},         {EISDIR, "eisdir"},
        {ELOOP, "eloop"},     {ENAMETOOLONG, "enametoolong"},
        {ENOENT, "enoent"},   {ENOSPC, "enospc"},
        {ENOTDIR, "enotdir"}, {ENOTEMPTY, "enotempty"},
        {ENOTSUP, "enotsup"}, {EPERM, "eperm"},
        {EROFS, "erofs"},     {EXDEV, "exdev"},
    };
    // Darwin numbers an operation a socket does not support apart from one the file system
    // does not (102 beside 45); where the two share a number (Linux), it stays "enotsup".
    table.emplace(EOPNOTSUPP, "eopnotsupp");
    return table;
  }();
  return names;
}

// A number without a table entry still gets a word: 35000 becomes "errno_35000".
std::string reason(std::int32_t errnoValue) {
  const auto& names = errnoNames();
  if (const auto found = names.find(errnoValue); found != names.end()) return found->second;
  return "errno_" + std::to_string(errnoValue);
}

std::string Answer::line() const {
  if (!refusedReason) return "exchanged";
  return "refused " + *refusedReason;
}

}  // namespace adapter::Exchange
