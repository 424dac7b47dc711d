// The records the definition's item sections become. The install engine works from these and never reads
// the definition text again. Folder tokens inside paths stay unresolved here; they are resolved at install.
// Lists are numbered from 1 in the product's texts (item n is element n - 1); their sizes are not limited
// beyond the few limits named below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace definition {

// The condition text that stands for "no condition" on a SETKEYVALUE, and for an absent part of a
// prerequisite's registry check (40 characters that cannot be a real value name or condition).
inline constexpr const wchar_t* kNoCondition = L"9P9P9P9P9P9P9P9P9P9P9P9P9P9P9P9PLLLLKJGB";

// Limits the product documents; going past one is a definition fault, never a silent drop.
inline constexpr std::size_t kMaxKeepFiles = 10;
inline constexpr std::size_t kMaxPrerequisiteEntries = 20;

// FileItem::RegisterMode values.
namespace register_mode {
inline constexpr std::int16_t Default = 0;
inline constexpr std::int16_t Never = 1;    // "<NOREG>", "registernone"
inline constexpr std::int16_t As32Bit = 2;  // "<REG32>", "register32"
inline constexpr std::int16_t As64Bit = 3;  // "<REG64>", "register64"
inline constexpr std::int16_t Always = 4;   // "register"
}  // namespace register_mode

// FileItem::Attributes: -1 leaves the file's attributes alone, otherwise these bits (0 = normal).
inline constexpr std::int16_t kAttributesUntouched = -1;
inline constexpr std::int16_t kAttributeReadOnly = 1;
inline constexpr std::int16_t kAttributeHidden = 2;

// <INSTALL>: one record holds both halves of an item, the source and the target; the error mode is shared.
// With uninstall support on, item 1 is reserved for the uninstaller (empty paths, error mode 1).
struct FileItem {
    std::wstring SourcePath;     // distribution folder + "\" + source text ("<RECURSIVE>" kept)
    std::wstring TargetPath;     // target text without its markers; may hold folder tokens
    std::int16_t ErrorMode = 0;  // 0: errors ignored
    std::int16_t OverwriteMode = 0;
    std::int16_t AccessBitness = 0;  // 0, 32 or 64
    std::int16_t RegisterMode = register_mode::Default;
    std::int16_t UpgradeMark = 0;  // 1 "no upgrade"; the upgrade transfer sets 2 on items it supplied
    std::int16_t Attributes = kAttributesUntouched;
};

// <UPGRADEFILES>: a file of the earlier version carried to its place in the new one.
struct UpgradeFileItem {
    std::wstring OldPath;
    std::wstring NewPath;
    // 0 undecided (kept in the upgrade store), 1 kept in place by an edited old uninstall definition, 2 kept in
    // the upgrade store, 3 kept in place with nothing to edit.
    std::int16_t Handling = 0;
};

// <LINKS>: a shortcut (or a ".url" file for a web address).
struct LinkItem {
    std::wstring Target;
    std::wstring Location;
    std::wstring Name;
    std::wstring Arguments;
    std::wstring IconFile;
    std::wstring IconIndex;
    std::wstring WindowState = L"5";  // show-window code: "3" maximised, "7" minimised, "5" normal
    bool NoUac = false;
};

// <REGISTRY>: each statement kind in its own list. View is 0 (the run's view), 32 or 64.
struct CreateKeyItem {
    std::wstring Key;
    std::int16_t View = 0;
    bool Keep = false;  // not removed at uninstall
};

struct DeleteKeyItem {
    std::wstring Key;
    std::int16_t View = 0;
};

struct DeleteValueItem {
    std::wstring Key;
    std::wstring ValueName;  // empty: the key's default value
    std::int16_t View = 0;
};

struct SetValueItem {
    std::wstring Key;
    std::wstring ValueName;  // empty: the key's default value
    std::wstring Data;
    std::wstring DataType = L"STRING";  // upper-cased
    std::wstring Condition = kNoCondition;
    std::wstring UsingText;       // a data file to take the data from
    std::int32_t LineNumber = 1;  // the line of that file
    std::wstring Statement;       // the whole trimmed line, for the log
    std::int16_t View = 0;
    bool Keep = false;
};

// <RUNPROGRAMS>: a program started at the end of the install.
struct RunProgramItem {
    std::wstring Command;
    bool Wait = true;
    bool RunAsNonAdmin = false;
};

// A "REGISTRY:" line of a custom prerequisite. Absent parts hold kNoCondition.
struct RegistryCheck {
    std::wstring Key;
    std::wstring ValueName = kNoCondition;  // empty: the key's default value
    std::wstring DataType = L"STRING";
    std::wstring Condition = kNoCondition;
    bool HasValueName() const { return ValueName != kNoCondition; }
    bool HasCondition() const { return Condition != kNoCondition; }
};

// A "CUSTOMPREREQUISITE:" block of <PREREQUISITES>.
struct CustomPrerequisite {
    std::wstring Name;
    std::vector<std::wstring> RunCheckExes;  // each at most kMaxPrerequisiteEntries
    std::vector<std::wstring> Requires;
    std::vector<std::wstring> Files;
    std::vector<RegistryCheck> RegistryChecks;
    std::int16_t ModeToUse = 0;  // 0 every check must pass, 1 one suffices
    std::int16_t SpecialFlag = 0;
    std::int16_t ActionToTake = 0;
    std::int16_t RegistryView = 0;
    std::int16_t SysFolderMode = 1;
    bool LongerWait = false;   // IULONGERWAIT:
    bool RunFileNow = false;   // RUNFILENOW:
    std::wstring NoInstallOs;  // Windows condition list
    std::wstring UpdaterName;
    std::wstring UpdaterName64;
    std::wstring UpdaterFile;
    std::wstring WebPage;
    std::wstring WebPage64;
    std::wstring RunFile;
    std::wstring RunFile64;
    // Filled by the checks.
    std::wstring ResultText;
    std::int32_t CheckerExitCode = 0;
    bool Failed = false;
};

// "FILETYPEASSOCIATE:" of <MISCELLANEOUS>.
struct FileAssociation {
    std::wstring Extension;  // with its leading dot
    std::wstring Program;
    std::wstring IconFile;  // the program when no icon is given
    bool UseUserChoice = false;
};

// "MODIFYRIGHTS:" of <MISCELLANEOUS>: an account right added or removed.
struct RightsChange {
    std::wstring Account;
    bool Add = true;  // false: remove
    std::wstring RightName;
    bool NoUninstall = false;
};

// "TASKSCHEDULERITEM:" block of <MISCELLANEOUS>.
struct TaskItem {
    std::wstring Name;               // the item type: CREATE, DELETE, RUN, UNINSTALLCREATE, ...
    std::wstring TaskText;           // the block's lines, each trimmed and ended by CR LF
    std::int16_t AppliesTo = 0;      // 0 all, 1 administrator, 2 non-administrator
    std::int16_t NonAdminWhere = 0;  // 0, 1 or 2
    bool Done = false;               // the install's task phase carried the block out
};

// "ACLITEM:" block of <MISCELLANEOUS>: a security permission.
struct AclItem {
    std::wstring Name;  // File/Folder, File, Folder, Registry, Reg or Custom
    std::wstring When;
    std::wstring AppliesTo;
    std::wstring Mode;
    std::wstring Permission;
    std::wstring Object;  // no trailing backslash
    std::wstring CustomLine;
};

struct DefinitionItems {
    std::vector<FileItem> Files;
    bool UninstallerItemReserved = false;  // Files[0] is the uninstaller's
    std::vector<UpgradeFileItem> UpgradeFiles;
    std::vector<LinkItem> Links;
    std::vector<CreateKeyItem> CreateKeys;
    std::vector<DeleteKeyItem> DeleteKeys;
    std::vector<DeleteValueItem> DeleteValues;
    std::vector<SetValueItem> SetValues;
    std::vector<RunProgramItem> RunPrograms;

    // Uninstall lists: seeded from the definition, extended during the install, written for the uninstaller.
    std::vector<std::wstring> UninstallRemoveLines;         // <UNINSTALLFILES>
    std::vector<std::wstring> KeepFiles;                    // "KEEP:" names, at most kMaxKeepFiles
    std::vector<std::wstring> UninstallRegistryStatements;  // <UNINSTALLREGISTRY>
    std::vector<std::wstring> UninstallRunLines;            // <UNINSTALLRUNPROGRAMS>

    // <DISCLAIMER>
    std::wstring DisclaimerText;  // lines ended by CR LF
    std::int16_t DisclaimerType = -1;
    std::int16_t TextType = 0;
    std::wstring DisclaimerFile;

    // <PUBLISHERINFO> and <DISTRIBUTION>
    std::wstring Publisher;
    std::wstring PublisherUrl;
    std::wstring SupportUrl;
    std::wstring CompanyName;
    std::wstring Comments;

    // Multi-line and one-line items of <PREREQUISITES> and <MISCELLANEOUS>, read by the key passes.
    std::vector<CustomPrerequisite> CustomPrerequisites;
    std::vector<FileAssociation> FileAssociations;
    std::vector<RightsChange> RightsChanges;
    std::vector<TaskItem> Tasks;
    std::vector<AclItem> AclItems;
};

}  // namespace definition
