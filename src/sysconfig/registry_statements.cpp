#include "sysconfig/registry_statements.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <limits>
#include <vector>

#include "definition/definition_numbers.h"
#include "foundation/text.h"
#include "log/install_log.h"
#include "privilege/privilege.h"
#include "run/items.h"
#include "run/setup.h"

namespace sysconfig {

namespace {

using platform::Hive;
using platform::kOk;
using platform::Status;
using privilege::RegistryData;
using run::Setup;

constexpr run::RegistryViewState kView32 = run::kRegistryView32;
constexpr run::RegistryViewState kView64 = run::kRegistryView64;

// The texts these statements log.
constexpr const wchar_t* kSuffix64 = L" [64-bit registry]";
constexpr const wchar_t* kSuffix32 = L" [32-bit registry]";
constexpr const wchar_t* kMark64 = L"[64BIT]";
constexpr const wchar_t* kMark32 = L"[32BIT]";
constexpr const wchar_t* kSuccess = L"Success";
constexpr const wchar_t* kKeptNote =
    L"Success - Note: This item was specified by the install creator to NOT be removed during uninstall.";
constexpr const wchar_t* kKeyExists = L"Failed (key already exists)";
constexpr const wchar_t* kValueMarker = L"<VALUE>";
constexpr const wchar_t* kToMarker = L"<TO>";
constexpr const wchar_t* kDwordMarker = L"<TYPE>DWORD";
constexpr const wchar_t* kUpgradePathMarker = L"<UPGRADEPATH>";
constexpr size_t kUpgradePathLength = 13;

// The outcome code of a statement that was not carried out by the engine's own decision: a condition that
// does not hold, data that cannot be written, or old data that no uninstall statement could restore.
constexpr std::int64_t kNotDone = -1;

struct HiveText {
    const wchar_t* Name;
    Hive Root;
};
// Tested in this order.
constexpr HiveText kHives[] = {
    {L"HKEY_LOCAL_MACHINE", Hive::LocalMachine},
    {L"HKEY_CURRENT_USER", Hive::CurrentUser},
    {L"HKEY_CLASSES_ROOT", Hive::ClassesRoot},
    {L"HKEY_USERS", Hive::Users},
};

void LogFailure(Setup& setup, std::int64_t code) {
    logging::LogStep(setup, L"Failed (Error #" + std::to_wstring(code) + L")");
}

// Selects the view a statement asks for and returns its mark ("[64BIT]" or "[32BIT]").
const wchar_t* UseView(Setup& setup, std::int16_t view) {
    auto& run = setup.Run;
    if (view == 64 && run.Is64BitWindows)
        run.RegistryView = kView64;
    else if (view == 32)
        run.RegistryView = kView32;
    else if (view == 0)
        run.RegistryView = StatementView(setup);
    // View 64 on 32-bit Windows leaves the view as it is.
    return run.RegistryView.Bits == platform::View::Bits64 ? kMark64 : kMark32;
}

const wchar_t* SuffixOf(const Setup& setup) {
    return setup.Run.RegistryView.Bits == platform::View::Bits64 ? kSuffix64 : kSuffix32;
}

// Splits the statement's key and notes a touch of HKEY_CLASSES_ROOT for the shell refresh at the end.
SplitKey KeyOf(Setup& setup, const std::wstring& path) {
    SplitKey key = SplitHive(path);
    if (key.Hive == Hive::ClassesRoot) setup.Settings.ForceShellUpdate = true;
    return key;
}

// Old data that an uninstall statement can carry back. The statement is one line of the uninstall definition
// whose parts are found by their "<...>" markers, so text holding a line break, a NUL or a "<" would come back
// as something else (or as further statements), and the grammar has no form for binary, multi-string or
// 64-bit values. A change whose old data is not restorable is not made at all (the failure line with -1):
// leaving the value alone is the one outcome the uninstaller can always undo.
bool Restorable(const RegistryData& old) {
    if (old.Type == RegistryData::Kind::Number) return true;
    if (old.Type != RegistryData::Kind::Text || old.CutAtNul) return false;
    return old.Text.find_first_of(L"\r\n<") == std::wstring::npos && old.Text.find(L'\0') == std::wstring::npos;
}

std::wstring NumberText(std::uint32_t number) { return std::to_wstring(number); }

// "SETKEYVALUE:" B K "<VALUE>" name "<TO>" old data [ "<TYPE>DWORD" ]: puts the old data back as it was. The
// form follows the old data's own kind, which is the table's form whenever the statement's type matches it and
// keeps a text value a text value when a DWORD statement overwrote it (and the other way round).
std::wstring RestoringStatement(const wchar_t* mark, const std::wstring& key, const std::wstring& name,
                                const RegistryData& old) {
    std::wstring statement = L"SETKEYVALUE:" + std::wstring(mark) + key + kValueMarker + name + kToMarker;
    if (old.Type == RegistryData::Kind::Number) return statement + NumberText(old.Number) + kDwordMarker;
    if (old.Type == RegistryData::Kind::Text) statement += old.Text;
    return statement;
}

// The levels of a subkey from the top: "A", "A\B", "A\B\C".
std::vector<std::wstring> Levels(const std::wstring& subkey) {
    const std::wstring path = foundation::WithoutTrailingBackslash(subkey);
    std::vector<std::wstring> levels;
    if (path.empty()) return levels;
    for (size_t at = path.find(L'\\'); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        if (at > 0 && path[at - 1] != L'\\') levels.push_back(path.substr(0, at));
    levels.push_back(path);
    return levels;
}

// The lines of a text, as a line-by-line reader gives them (CR LF, LF or CR end a line).
std::vector<std::wstring> LinesOf(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(L"\r\n", start);
        if (end == std::wstring::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + (text[end] == L'\r' && end + 1 < text.size() && text[end + 1] == L'\n' ? 2 : 1);
    }
    return lines;
}

// The data line of a "<USING>" file: the given line, or the last one of a shorter file. False (the data stays
// as written) when the file cannot be read or holds no line.
bool DataFileLine(Setup& setup, const std::wstring& path, std::int32_t lineNumber, std::wstring& line) {
    std::wstring text;
    if (!setup.Files.GetContents(path, text)) return false;
    const std::vector<std::wstring> lines = LinesOf(text);
    if (lines.empty()) return false;
    const size_t wanted = lineNumber < 1 ? 1 : static_cast<size_t>(lineNumber);
    line = lines[std::min(wanted, lines.size()) - 1];
    return true;
}

// The number a DWORD statement's condition compares with, and its text.
struct CompareNumber {
    std::optional<std::uint32_t> Value;  // empty: no DWORD can equal it
    std::wstring Text;
};
CompareNumber CompareNumberOf(const std::wstring& condition) {
    constexpr std::int64_t kWide = std::int64_t{1} << 62;
    const std::int64_t n = definition::LeadingNumber(condition, -kWide, kWide).value_or(0);
    if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::uint32_t>::max()) {
        const auto value = static_cast<std::uint32_t>(n);
        return {value, NumberText(value)};
    }
    return {std::nullopt, std::to_wstring(n)};
}

// Step 5 of SetKeyValue: whether the condition lets the value be written.
bool ConditionHolds(const Setup& setup, const definition::SetValueItem& item, bool isDword, bool present,
                    const RegistryData& old) {
    const std::wstring& condition = item.Condition;
    if (condition == definition::kNoCondition) return true;
    const bool exist = foundation::EqualsNoCase(condition, L"<EXIST>");
    const bool notExist = foundation::EqualsNoCase(condition, L"<NOTEXIST>");
    if (!present) return notExist;
    if (exist) return true;
    if (notExist) return false;

    // Old data of another kind is compared with nothing; a number is compared by its decimal text too.
    if (old.Type != RegistryData::Kind::Text && old.Type != RegistryData::Kind::Number) return false;
    const std::wstring oldText = old.Type == RegistryData::Kind::Number ? NumberText(old.Number) : old.Text;
    if (isDword) {
        const CompareNumber compare = CompareNumberOf(condition);
        if (old.Type == RegistryData::Kind::Number && compare.Value && old.Number == *compare.Value) return true;
        return oldText.find(compare.Text) != std::wstring::npos;
    }

    // Text: the earlier version's folder may stand in the condition; a condition about a path compares
    // without regard to case.
    std::wstring text = condition;
    const std::wstring& oldFolder = setup.Run.OldInstallFolder;
    bool pathMode = false;
    const size_t marker = foundation::FindNoCase(text, kUpgradePathMarker);
    if (marker != std::wstring::npos && !oldFolder.empty()) {
        text.replace(marker, kUpgradePathLength, oldFolder);
        pathMode = true;
    }
    if (!pathMode) pathMode = foundation::ContainsNoCase(text, oldFolder);  // an unknown folder is contained
    if (pathMode) return foundation::ContainsNoCase(oldText, text);
    return oldText.find(text) != std::wstring::npos;
}

void DeleteValue(Setup& setup, const definition::DeleteValueItem& item) {
    const wchar_t* mark = UseView(setup, item.View);
    logging::LogStep(setup, L"DELETEVALUE:" + item.Key + kValueMarker + item.ValueName + SuffixOf(setup));
    const SplitKey key = KeyOf(setup, item.Key);

    RegistryData old;
    const Status read = privilege::ReadRegistryValueStatus(setup, key.Hive, key.Subkey, item.ValueName, old);
    // A value that is there but whose data could not be read, or could not be written back, stays: deleting it
    // would lose it for good. (A value that is not there fails in the delete with the system's own code.)
    if (read == kOk && !Restorable(old)) return LogFailure(setup, kNotDone);
    if (read != kOk && read != platform::error::FileNotFound) return LogFailure(setup, read);

    const Status rc = privilege::DeleteRegistryValue(setup, key.Hive, key.Subkey, item.ValueName);
    if (rc != kOk) return LogFailure(setup, rc);
    logging::LogStep(setup, kSuccess);
    setup.Items.UninstallRegistryStatements.push_back(
        RestoringStatement(mark, item.Key, item.ValueName, read == kOk ? old : RegistryData{}));
}

void DeleteKey(Setup& setup, const definition::DeleteKeyItem& item) {
    const wchar_t* mark = UseView(setup, item.View);
    logging::LogStep(setup, L"DELETEKEY:" + item.Key + SuffixOf(setup));
    const SplitKey key = KeyOf(setup, item.Key);
    // A hive is never deleted: the statement names no key below it.
    if (foundation::WithoutTrailingBackslash(key.Subkey).empty())
        return LogFailure(setup, platform::error::InvalidParameter);
    const Status rc = privilege::DeleteRegistryKey(setup, key.Hive, key.Subkey);
    if (rc != kOk) return LogFailure(setup, rc);
    logging::LogStep(setup, kSuccess);
    setup.Items.UninstallRegistryStatements.push_back(L"CREATEKEY:" + std::wstring(mark) + item.Key);
}

void CreateKey(Setup& setup, const definition::CreateKeyItem& item) {
    const wchar_t* mark = UseView(setup, item.View);
    logging::LogStep(setup, L"CREATEKEY:" + item.Key + SuffixOf(setup));
    const SplitKey key = KeyOf(setup, item.Key);
    const std::vector<std::wstring> levels = Levels(key.Subkey);
    size_t firstMissing = levels.size();
    for (size_t i = 0; i < levels.size(); ++i) {
        if (!privilege::RegistryKeyExists(setup, key.Hive, levels[i])) {
            firstMissing = i;
            break;
        }
    }
    if (firstMissing == levels.size()) return (void)logging::LogStep(setup, kKeyExists);

    const Status rc = privilege::CreateRegistryKey(setup, key.Hive, key.Subkey);
    if (rc != kOk) return LogFailure(setup, rc);
    if (item.Keep) return (void)logging::LogStep(setup, kKeptNote);
    logging::LogStep(setup, kSuccess);
    for (size_t i = firstMissing; i < levels.size(); ++i)
        setup.Items.UninstallRegistryStatements.push_back(L"DELETEKEY:" + std::wstring(mark) + key.HiveName + L"\\" +
                                                          levels[i]);
}

void SetKeyValue(Setup& setup, const definition::SetValueItem& item) {
    const wchar_t* mark = UseView(setup, item.View);
    // Statements that other modules add carry no text of their own: they are logged in the definition's form.
    const std::wstring statement = !item.Statement.empty()
                                       ? item.Statement
                                       : L"SETKEYVALUE:" + item.Key + kValueMarker + item.ValueName + kToMarker +
                                             item.Data + (item.DataType == L"STRING" ? L"" : L"<TYPE>" + item.DataType);
    logging::LogStep(setup, statement + SuffixOf(setup));
    const SplitKey key = KeyOf(setup, item.Key);

    // A type word other than STRING and DWORD names no value kind this engine writes: such a statement is not
    // carried out.
    const bool isDword = item.DataType == L"DWORD";
    if (!isDword && item.DataType != L"STRING") return LogFailure(setup, kNotDone);

    std::wstring dataText = item.Data;
    if (!item.UsingText.empty()) {
        std::wstring line;
        if (DataFileLine(setup, item.UsingText, item.LineNumber, line)) dataText = foundation::Trim(line);
    }
    RegistryData data = RegistryData::OfText(dataText);
    if (isDword) {
        const std::optional<std::uint32_t> number = DwordData(dataText);
        if (!number) return LogFailure(setup, kNotDone);  // no DWORD holds it
        data = RegistryData::OfNumber(*number);
    }

    RegistryData old;
    const Status read = privilege::ReadRegistryValueStatus(setup, key.Hive, key.Subkey, item.ValueName, old);
    if (read != kOk && read != platform::error::FileNotFound) return LogFailure(setup, read);
    const bool present = read == kOk;

    if (!ConditionHolds(setup, item, isDword, present, old)) return LogFailure(setup, kNotDone);
    if (present && !Restorable(old)) return LogFailure(setup, kNotDone);  // see Restorable

    const Status rc = privilege::SetRegistryValue(setup, key.Hive, key.Subkey, item.ValueName, data);
    if (rc != kOk) return LogFailure(setup, rc);
    auto& undo = setup.Items.UninstallRegistryStatements;
    if (!present) {
        if (item.Keep) return (void)logging::LogStep(setup, kKeptNote);
        logging::LogStep(setup, kSuccess);
        undo.push_back(L"DELETEVALUE:" + std::wstring(mark) + item.Key + kValueMarker + item.ValueName);
        return;
    }
    // A value that was there before is always put back, whatever "[KEEP]" says.
    logging::LogStep(setup, kSuccess);
    undo.push_back(RestoringStatement(mark, item.Key, item.ValueName, old));
}

}  // namespace

SplitKey SplitHive(const std::wstring& path) {
    for (const HiveText& hive : kHives) {
        const size_t at = foundation::FindNoCase(path, hive.Name);
        if (at == std::wstring::npos) continue;
        const size_t after = at + std::wcslen(hive.Name) + 1;  // the hive name and one separator
        return {hive.Root, hive.Name, after < path.size() ? path.substr(after) : std::wstring()};
    }
    return {Hive::LocalMachine, kHives[0].Name, path};
}

const wchar_t* HiveName(Hive hive) {
    for (const HiveText& text : kHives)
        if (text.Root == hive) return text.Name;
    return kHives[0].Name;
}

run::RegistryViewState StatementView(const Setup& setup) {
    const bool wide =
        setup.Settings.InstallAs64Bit && setup.Run.Is64BitWindows && setup.Settings.ProcessRegistryAs64Bit;
    return wide ? kView64 : kView32;
}

std::optional<std::uint32_t> DwordData(std::wstring_view text) {
    const auto n = definition::LeadingNumber(text, std::numeric_limits<std::int32_t>::min(),
                                             std::numeric_limits<std::uint32_t>::max());
    if (!n) return std::nullopt;
    return static_cast<std::uint32_t>(*n);  // negative numbers wrap to their two's complement
}

void ProcessDeleteValues(Setup& setup) {
    run::RegistryViewScope restore(setup);  // each group leaves the view it found
    for (const auto& item : setup.Items.DeleteValues) DeleteValue(setup, item);
}

void ProcessDeleteKeys(Setup& setup) {
    run::RegistryViewScope restore(setup);  // each group leaves the view it found
    for (const auto& item : setup.Items.DeleteKeys) DeleteKey(setup, item);
}

void ProcessCreateKeys(Setup& setup) {
    run::RegistryViewScope restore(setup);  // each group leaves the view it found
    for (const auto& item : setup.Items.CreateKeys) CreateKey(setup, item);
}

void ProcessSetKeyValues(Setup& setup) {
    run::RegistryViewScope restore(setup);  // each group leaves the view it found
    for (const auto& item : setup.Items.SetValues) SetKeyValue(setup, item);
}

void ProcessRegistryPhase(Setup& setup) {
    setup.Run.RegistryView = StatementView(setup);
    logging::LogStep(setup, L"BEGIN Processing Registry");
    logging::LogStep(setup, setup.Run.RegistryView.Bits == platform::View::Bits64 ? L"Processing Registry as 64-Bit"
                                                                                  : L"Processing Registry as 32-Bit");
    logging::LogStep(setup, L"BEGIN Processing Registry DeleteValue Statements");
    ProcessDeleteValues(setup);
    logging::LogStep(setup, L"END Processing Registry DeleteValue Statements");
    logging::LogStep(setup, L"BEGIN Processing Registry DeleteKey Statements");
    ProcessDeleteKeys(setup);
    logging::LogStep(setup, L"END Processing Registry DeleteKey Statements");
    logging::LogStep(setup, L"BEGIN Processing Registry CreateKey Statements");
    ProcessCreateKeys(setup);
    logging::LogStep(setup, L"END Processing Registry CreateKey Statements");
    logging::LogStep(setup, L"BEGIN Processing Registry SetKeyValue Statements");
    ProcessSetKeyValues(setup);
    logging::LogStep(setup, L"END Processing Registry SetKeyValue Statements");
    logging::LogStep(setup, L"END Processing Registry");
    logging::LogLine(setup, L"");
    run::SelectRegistryView(setup);
}

}  // namespace sysconfig
