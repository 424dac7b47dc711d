/*
 * Turns each file-association item into create-key and set-value items appended to the setup's
 * item lists, which the registry phase writes later. Each extension is mapped to a class named
 * "file" plus the text after its first dot, and that class's open command and icon are set as
 * default values. OpenCommand and IsOnePath decide how the program text is quoted. Keys go under
 * HKEY_CLASSES_ROOT for an administrator and under the user's Software\Classes otherwise.
 */
#include "sysconfig/file_associations.h"

#include "foundation/text.h"
#include "log/install_log.h"
#include "run/setup.h"

namespace sysconfig {

using definition::CreateKeyItem;
using definition::FileAssociation;
using definition::SetValueItem;

// A substring test on the upper-cased text, so ".exe" is refused, and so is any extension that
// merely contains one of these words; ".combo", for example, contains "COM".
bool AssociationRefused(const std::wstring& extension) {
    const std::wstring upper = foundation::Upper(extension);
    for (const wchar_t* word : {L"<DISABLEDBYUSER>", L"EXE", L"DLL", L"COM", L"CHM"})
        if (upper.find(word) != std::wstring::npos) return true;
    return false;
}

// For the one path C:\My App\app.exe, the result is that path in quotes, a space, then "%1" in
// quotes; a text that already holds a quote is not quoted a second time.
std::wstring OpenCommand(const std::wstring& program, bool programIsOnePath) {
    if (program.find(L"%1") != std::wstring::npos) return program;
    const std::wstring quotedProgram =
        programIsOnePath && program.find(L'"') == std::wstring::npos ? L"\"" + program + L"\"" : program;
    return quotedProgram + L" \"%1\"";
}

namespace {

constexpr const wchar_t* kProgramFolderToken = L"<PROGRAMFOLDER>";

// The program text with the program folder put in, as the registry phase will write it.
std::wstring WithProgramFolder(const std::wstring& text, const std::wstring& programFolder) {
    std::wstring out = text;
    // The token is searched in the upper-cased copy so any case matches; only the first occurrence
    // is replaced.
    const std::wstring upper = foundation::Upper(text);
    const size_t at = upper.find(kProgramFolderToken);
    if (at != std::wstring::npos) out.replace(at, std::wstring(kProgramFolderToken).size(), programFolder);
    return out;
}

bool IsOnePath(run::Setup& setup, const std::wstring& program) {
    const std::wstring trimmed = foundation::Trim(program);
    // Empty text, or any text with a quote in it, is never treated as one path, so it is not
    // wrapped in further quotes.
    if (trimmed.empty() || trimmed.find(L'"') != std::wstring::npos) return false;
    if (setup.Files.FileExists(WithProgramFolder(trimmed, setup.Run.ProgramFolder))) return true;
    // The product's own program is placed later in the install: a text that ends with ".exe", and names no
    // other program before it (as arguments would), names one file.
    const std::wstring upper = foundation::Upper(trimmed);
    // "C:\App\a.exe" passes, while "C:\a.exe b.exe" fails because its first ".EXE" is not the one
    // at the end.
    return upper.ends_with(L".EXE") && upper.find(L".EXE") == upper.size() - 4;
}

SetValueItem DefaultValue(const std::wstring& key, const std::wstring& data) {
    SetValueItem item;
    item.Key = key;
    item.Data = data;
    item.DataType = L"STRING";
    item.Condition = definition::kNoCondition;
    // The definition's own statement form: key, then <VALUE> with an empty value name (the default
    // value), then <TO> and the data.
    item.Statement = key + L"<VALUE><TO>" + data;
    return item;
}

}  // namespace

void AddFileAssociationStatements(run::Setup& setup) {
    auto& items = setup.Items;
    // Without administrator rights the per-user classes key is used, which holds associations for
    // the current user alone.
    const std::wstring root = setup.Run.IsAdmin ? L"HKEY_CLASSES_ROOT\\" : L"HKEY_CURRENT_USER\\SOFTWARE\\CLASSES\\";
    for (const FileAssociation& association : items.FileAssociations) {
        if (AssociationRefused(association.Extension)) {
            logging::Step(setup, L"File Association disabled for filetype: " + association.Extension);
            continue;
        }
        // The text after the first dot names the class, so ".txt" gives "filetxt"; an extension
        // without a dot is used whole.
        const size_t dot = association.Extension.find(L'.');
        const std::wstring className =
            L"file" + (dot == std::wstring::npos ? association.Extension : association.Extension.substr(dot + 1));
        const std::wstring extensionKey = root + association.Extension;
        const std::wstring commandKey = root + className + L"\\shell\\open\\command";
        const std::wstring iconKey = root + className + L"\\DefaultIcon";
        items.CreateKeys.push_back(CreateKeyItem{extensionKey});
        items.SetValues.push_back(DefaultValue(extensionKey, className));
        items.CreateKeys.push_back(CreateKeyItem{commandKey});
        items.SetValues.push_back(
            DefaultValue(commandKey, OpenCommand(association.Program, IsOnePath(setup, association.Program))));
        items.CreateKeys.push_back(CreateKeyItem{iconKey});
        items.SetValues.push_back(DefaultValue(iconKey, association.IconFile));
    }
}

}  // namespace sysconfig
