// DesktopEntry: what one freedesktop desktop entry file declares, read as GLib's key-file reader
// reads it.
#include "mac_adapter/platform/linux/desktop_entries/desktop_entry.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "adapter_core/unicode_text.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_entry_lines.h"
#include "mac_adapter/platform/linux/desktop_entries/glib_key_file.h"
#include "mac_adapter/platform/linux/desktop_entries/key_file_lines.h"

namespace adapter {
namespace {

bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

constexpr const char* group = "Desktop Entry";
// Every key readDesktopEntry asks for, the localised ones first; the lines of others are not
// handed to GLib.
constexpr std::array<std::string_view, 11> keysRead = {
    "Name",     "Icon",   "Type",      "Exec",       "TryExec",  "StartupWMClass",
    "MimeType", "Hidden", "NoDisplay", "OnlyShowIn", "NotShowIn"};
constexpr std::size_t localisedKeys = 2;

// Reads the `[Desktop Entry]` group. A key the file lacks is not asked for: GLib would format
// an error message for it, whether the caller wants one or not. Nor is an error wanted: the
// outcome alone decides.
class KeyFile {
 public:
  explicit KeyFile(const GLibKeyFileFunctions& glib) : glib_(glib), file_(glib.keyFileNew()) {}
  ~KeyFile() { glib_.keyFileFree(file_); }
  KeyFile(const KeyFile&) = delete;
  KeyFile& operator=(const KeyFile&) = delete;

  bool load(std::string_view bytes) {
    // Translations are kept whatever GLib takes the process's languages to be: the locale
    // is chosen here.
    return glib_.loadFromData(file_, bytes.data(), bytes.size(), G_KEY_FILE_KEEP_TRANSLATIONS,
                              nullptr) != FALSE;
  }

  std::optional<std::string> startGroup() const { return take(glib_.getStartGroup(file_)); }

  std::optional<std::string> string(const std::string& key) const {
    if (!has(key.c_str())) return std::nullopt;
    auto value = take(glib_.getString(file_, group, key.c_str(), nullptr));
    if (!value || !UnicodeText::isValidUTF8(*value)) return std::nullopt;
    return value;
  }

  std::optional<std::string> localised(const std::string& key,
                                       const std::vector<std::string>& variants) const {
    for (const auto& variant : variants) {
      if (auto value = string(key + "[" + variant + "]")) return value;
    }
    return string(key);
  }

  bool boolean(const char* key) const {
    // False, too, when the key is missing or holds no boolean.
    return has(key) && glib_.getBoolean(file_, group, key, nullptr) != FALSE;
  }

  /// The list as GLib gives it; nothing when the key is missing or GLib gives none (a value
  /// that is not UTF-8).
  std::optional<std::vector<std::string>> list(const char* key) const {
    if (!has(key)) return std::nullopt;
    gsize length = 0;
    gchar** list = glib_.getStringList(file_, group, key, &length, nullptr);
    if (list == nullptr) return std::nullopt;
    std::vector<std::string> items(list, list + length);
    glib_.freeStringList(list);
    return items;
  }

 private:
  /// Whether the group holds `key` (the group is there: the caller made sure).
  bool has(const char* key) const { return glib_.hasKey(file_, group, key, nullptr) != FALSE; }

  std::optional<std::string> take(gchar* text) const {
    if (text == nullptr) return std::nullopt;
    std::string value(text);
    glib_.free(text);
    return value;
  }

  const GLibKeyFileFunctions& glib_;
  GKeyFile* file_;
};

// Reads the same keys from the adapter's own reading of the lines, as KeyFile reads them from
// GLib's. A value whose reading is left to GLib (not UTF-8, an escape GLib refuses) makes the
// whole file GLib's: `unsure()`.
class OwnKeys {
 public:
  explicit OwnKeys(const DesktopEntryLines& lines) : lines_(lines) {}

  std::optional<std::string> string(std::string_view key) const { return text(raw(key)); }

  std::optional<std::string> localised(std::string_view key,
                                       const std::vector<std::string>& variants) const {
    const std::size_t index = indexOf(key);
    for (const auto& variant : variants) {
      if (auto value = text(lines_.value(index, variant))) return value;
    }
    return string(key);
  }

  bool boolean(std::string_view key) const {
    const auto value = raw(key);
    return value && keyFileBoolean(*value);
  }

  std::optional<std::vector<std::string>> list(std::string_view key) const {
    const auto value = raw(key);
    if (!value || !valid(*value)) return std::nullopt;
    auto items = keyFileStringList(*value);
    if (!items) unsure_ = true;
    return items;
  }

  bool unsure() const { return unsure_; }

 private:
  static std::size_t indexOf(std::string_view key) {
    return static_cast<std::size_t>(std::find(keysRead.begin(), keysRead.end(), key) -
                                    keysRead.begin());
  }
  std::optional<std::string_view> raw(std::string_view key) const {
    return lines_.value(indexOf(key));
  }
  bool valid(std::string_view value) const {
    if (UnicodeText::isValidUTF8(value)) return true;
    unsure_ = true;
    return false;
  }
  std::optional<std::string> text(std::optional<std::string_view> value) const {
    if (!value || !valid(*value)) return std::nullopt;
    auto resolved = keyFileString(*value);
    if (!resolved) unsure_ = true;
    return resolved;
  }

  const DesktopEntryLines& lines_;
  mutable bool unsure_ = false;
};

/// The first word of `command` as a shell reads it; nothing when no shell could read it.
std::optional<std::string> firstShellWord(const GLibKeyFileFunctions& glib,
                                          const std::string& command) {
  // Without quotes, backslashes and comments, a shell's words are what lies between blanks
  // and line feeds, as GLib's parser splits them.
  if (command.find_first_of("'\"\\#") == std::string::npos) {
    const auto begin = command.find_first_not_of(" \t\n");
    if (begin == std::string::npos) return std::nullopt;
    return command.substr(begin, command.find_first_of(" \t\n", begin) - begin);
  }
  gint argc = 0;
  gchar** argv = nullptr;
  if (glib.shellParseArgv(command.c_str(), &argc, &argv, nullptr) == FALSE) return std::nullopt;
  std::optional<std::string> first;
  if (argc > 0 && UnicodeText::isValidUTF8(argv[0])) first = argv[0];
  glib.freeStringList(argv);
  return first;
}

/// The entry that `file` (KeyFile or OwnKeys) holds.
template <typename Keys>
DesktopEntry entryOf(const Keys& file, const GLibKeyFileFunctions& glib,
                     const DesktopEntryContext& context) {
  DesktopEntry entry;
  entry.type = file.string("Type").value_or("");
  entry.name = file.localised("Name", context.variants).value_or("");
  entry.icon = file.localised("Icon", context.variants);
  entry.exec = file.string("Exec");
  if (entry.exec && !entry.exec->empty()) {
    entry.execProgramName = firstShellWord(glib, *entry.exec);
    entry.execUnreadable = !entry.execProgramName;
  }
  entry.tryExec = file.string("TryExec");
  entry.startupWMClass = file.string("StartupWMClass");
  // Lists of thousands of types are not kept: the two that make a browser are all that is used.
  if (const auto types = file.list("MimeType")) {
    for (const auto& type : *types) {
      entry.opensHttps = entry.opensHttps || equalIgnoringASCIICase(type, "x-scheme-handler/https");
      entry.opensHtml = entry.opensHtml || equalIgnoringASCIICase(type, "text/html");
    }
  }
  entry.hidden = file.boolean("Hidden");
  entry.noDisplay = file.boolean("NoDisplay");
  entry.shownInDesktops =
      showsOn(file.list("OnlyShowIn"), file.list("NotShowIn"), context.desktops);
  return entry;
}

// On every load GLib looks for the file's gettext domain under three keys in turn
// (X-GNOME-, X-Ubuntu-, X-Debian-Gettext-Domain), formatting an error message for each one
// missing: a tenth of a desktop file's reading. The domain serves only
// g_key_file_get_locale_string, never called here, so a domain line put first in the
// `[Desktop Entry]` group (the lines kept never hold one) ends the search at its first key.
std::string withGettextDomain(std::string lines) {
  constexpr std::string_view header = "[Desktop Entry]\n";
  // The first group starts at the first line that starts with `[`.
  std::size_t start = 0;
  if (lines.empty() || lines.front() != '[') {
    start = lines.find("\n[");
    if (start == std::string::npos) return lines;
    ++start;
  }
  if (lines.compare(start, header.size(), header) == 0) {
    lines.insert(start + header.size(), "X-GNOME-Gettext-Domain=\n");
  }
  return lines;
}

}  // namespace

std::vector<std::string> localeVariants(std::string_view languages) {
  std::vector<std::string> variants;
  for (std::size_t names = 1; names <= maxLanguageNames; ++names) {
    const auto colon = languages.find(':');
    std::string_view locale = languages.substr(0, colon);
    // GLib cuts the parts in this order: the codeset after the territory, the modifier after
    // the codeset.
    const auto underscore = locale.find('_');
    const auto dot = locale.find('.', underscore == std::string_view::npos ? 0 : underscore);
    const auto at = locale.find('@', dot != std::string_view::npos          ? dot
                                     : underscore != std::string_view::npos ? underscore
                                                                            : 0);
    const std::string_view modifier = at == std::string_view::npos ? "" : locale.substr(at);
    const std::string_view beforeModifier = locale.substr(0, at);
    const std::string_view codeset =
        dot == std::string_view::npos ? "" : beforeModifier.substr(dot);
    const std::string_view beforeCodeset = beforeModifier.substr(0, dot);
    const std::string_view territory =
        underscore == std::string_view::npos ? "" : beforeCodeset.substr(underscore);
    const std::string_view lang = beforeCodeset.substr(0, underscore);
    if (!lang.empty() && lang != "C" && lang != "POSIX") {
      // Every subset of the parts present, most attractive first: the modifier weighs most,
      // then the territory, then the codeset.
      for (int mask = 7; mask >= 0; --mask) {
        const bool withModifier = (mask & 4) != 0, withTerritory = (mask & 2) != 0,
                   withCodeset = (mask & 1) != 0;
        if ((withModifier && modifier.empty()) || (withTerritory && territory.empty()) ||
            (withCodeset && codeset.empty())) {
          continue;
        }
        std::string variant(lang);
        if (withTerritory) variant += territory;
        if (withCodeset) variant += codeset;
        if (withModifier) variant += modifier;
        variants.push_back(std::move(variant));
      }
    }
    if (colon == std::string_view::npos) break;
    languages.remove_prefix(colon + 1);
  }
  variants.emplace_back("C");
  return variants;
}

std::string messagesLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  }
  return "";
}

std::string messagesLanguages() {
  const std::string locale = messagesLocale();
  const std::string_view lang = std::string_view(locale).substr(0, locale.find_first_of(".@"));
  const bool plain = lang.empty() || lang == "C" || lang == "POSIX";
  const char* language = std::getenv("LANGUAGE");
  if (!plain && language != nullptr && *language != '\0') return language;
  return locale;
}

std::vector<std::string> currentDesktops() {
  std::vector<std::string> desktops;
  const char* value = std::getenv("XDG_CURRENT_DESKTOP");
  std::string_view rest = value != nullptr ? value : "";
  while (!rest.empty() && desktops.size() < maxCurrentDesktops) {
    const auto colon = rest.find(':');
    const std::string_view name = rest.substr(0, colon);
    const bool valid = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '-' || c == '_';
    });
    if (valid) desktops.emplace_back(name);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return desktops;
}

bool showsOn(const std::optional<std::vector<std::string>>& onlyShowIn,
             const std::optional<std::vector<std::string>>& notShowIn,
             const std::vector<std::string>& desktops) {
  // The position of the first session desktop that `list` names; desktops.size() for none.
  const auto firstNamed = [&desktops](const std::optional<std::vector<std::string>>& list) {
    std::size_t first = desktops.size();
    if (!list) return first;
    for (const auto& item : *list) {
      for (std::size_t i = 0; i < first; ++i) {
        if (desktops[i] == item) {
          first = i;
          break;
        }
      }
    }
    return first;
  };
  const std::size_t shown = firstNamed(onlyShowIn);
  const std::size_t hidden = firstNamed(notShowIn);
  if (shown == desktops.size() && hidden == desktops.size()) return !onlyShowIn;
  return shown <= hidden;
}

DesktopEntryContext DesktopEntryContext::of(std::string_view languages,
                                            std::vector<std::string> desktops) {
  return {localeVariants(languages), std::move(desktops)};
}

std::optional<DesktopEntry> readDesktopEntryWithGLib(std::string_view bytes,
                                                     const DesktopEntryContext& context) {
  if (bytes.size() > maxDesktopEntryBytes) return std::nullopt;
  const GLibKeyFileFunctions* glib = glibKeyFile();
  if (glib == nullptr) return std::nullopt;
  KeyFile file(*glib);
  // Distributions' files carry dozens of translations and keys never read here; GLib would
  // parse, store and free each of them.
  if (!file.load(withGettextDomain(keyFileLinesToRead(bytes, keysRead, context.variants))) ||
      file.startGroup() != group)
    return std::nullopt;
  return entryOf(file, *glib, context);
}

std::optional<DesktopEntry> readDesktopEntry(std::string_view bytes,
                                             const DesktopEntryContext& context) {
  if (bytes.size() > maxDesktopEntryBytes) return std::nullopt;
  const GLibKeyFileFunctions* glib = glibKeyFile();
  if (glib == nullptr) return std::nullopt;
  DesktopEntryLines lines;
  switch (lines.read(bytes, keysRead, localisedKeys)) {
    case DesktopEntryLines::Outcome::notAnEntry:
      return std::nullopt;
    case DesktopEntryLines::Outcome::read: {
      const OwnKeys keys(lines);
      auto entry = entryOf(keys, *glib, context);
      if (!keys.unsure()) return entry;
      break;
    }
    case DesktopEntryLines::Outcome::unsure:
      break;
  }
  return readDesktopEntryWithGLib(bytes, context);
}

std::optional<DesktopEntry> readDesktopEntry(std::string_view bytes, std::string_view languages,
                                             const std::vector<std::string>& desktops) {
  return readDesktopEntry(bytes, DesktopEntryContext::of(languages, desktops));
}

}  // namespace adapter
