// The words of the uninstall definition ("KWBun.dat"): one place for the writer in the engine and the reader in
// the product's uninstaller, so both sides speak the same grammar.
#pragma once

namespace uninstall::grammar {

inline constexpr const wchar_t* kStarLine = L"****************************************************************";
inline constexpr const wchar_t* kTrailerStart = L"*****END OF UNINSTALL DEFINITION FILE FOR ";
inline constexpr const wchar_t* kUninstallerFileName = L"CORRESPONDING_UNINSTALLER_FILENAME:";
inline constexpr const wchar_t* kUninstallerFullPath = L"CORRESPONDING_UNINSTALLER_FULLPATH:";

inline constexpr const wchar_t* kProgramInfo = L"<PROGRAMINFO>";
inline constexpr const wchar_t* kProgramInfoEnd = L"</PROGRAMINFO>";
inline constexpr const wchar_t* kMiscellaneous = L"<MISCELLANEOUS>";
inline constexpr const wchar_t* kMiscellaneousEnd = L"</MISCELLANEOUS>";
inline constexpr const wchar_t* kFiles = L"<UNINSTALLFILES>";
inline constexpr const wchar_t* kFilesEnd = L"</UNINSTALLFILES>";
inline constexpr const wchar_t* kRegistry = L"<REGISTRY>";
inline constexpr const wchar_t* kRegistryEnd = L"</REGISTRY>";
inline constexpr const wchar_t* kRunPrograms = L"<RUNPROGRAMS>";
inline constexpr const wchar_t* kRunProgramsEnd = L"</RUNPROGRAMS>";
inline constexpr const wchar_t* kProgramFolders = L"<REMOVEPROGRAMFOLDERS>";
inline constexpr const wchar_t* kProgramFoldersEnd = L"</REMOVEPROGRAMFOLDERS>";

// Inside the files block: the folders the install created follow this line.
inline constexpr const wchar_t* kCreatedFoldersFlag = L"--SETUPCREATEDFOLDERSFLAG--";
// A file line the uninstaller must leave where it is (added by upgrades).
inline constexpr const wchar_t* kKeep = L"KEEP:";

inline constexpr const wchar_t* kTaskBlock = L"TASKSCHEDULERITEM:";
inline constexpr const wchar_t* kTaskBlockEnd = L"/TASKSCHEDULERITEM";

// Program information and miscellaneous keys the uninstaller reads.
inline constexpr const wchar_t* kName = L"NAME:";
inline constexpr const wchar_t* kVersion = L"VERSION:";
inline constexpr const wchar_t* kRemoveProgramFolder = L"REMPROGFOLDER:";
inline constexpr const wchar_t* kSixtyFourBitMode = L"64BITMODE:";
inline constexpr const wchar_t* kInstalledPath = L"INSTALLEDPATH:";
inline constexpr const wchar_t* kLanguageName = L"LANGUAGENAME:";
inline constexpr const wchar_t* kOverwriteSet = L"OVFOLDERNUM:";
inline constexpr const wchar_t* kSystemSet = L"SFBFOLDERNUM:";
inline constexpr const wchar_t* kModifyRights = L"MODIFYRIGHTS:";
inline constexpr const wchar_t* kAclLine = L"ACLCUSTOMLINE:";
inline constexpr const wchar_t* kType = L"TYPE:";
inline constexpr const wchar_t* kPatchesIncluded = L"PATCHESINCLUDED:";
inline constexpr const wchar_t* kAddedAutorunUninstallTo = L"ADDEDAUTORUNUNINSTALLTO:";

// Tags after a DLL/OCX file entry: its registration bits and whether it was registered.
inline constexpr const wchar_t* kTag64Bit = L"<64BIT>";
inline constexpr const wchar_t* kTag32Bit = L"<32BIT>";
inline constexpr const wchar_t* kTagRegistered = L"<YESREG>";
inline constexpr const wchar_t* kTagNotRegistered = L"<NOREG>";

}  // namespace uninstall::grammar
