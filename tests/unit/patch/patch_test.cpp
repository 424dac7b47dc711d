// Patches: the record of installed patches ("kwbpatch.dat") and the run line a patch adds to its product's
// uninstall definition, on real files in a scratch folder; the patch form's texts and the unattended ends of
// a patch that is already there or has nothing to patch.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "patch/patch_record.h"
#include "patch/product_definition.h"
#include "run/exit_codes.h"
#include "startup/patch_step.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// The run line a patch adds: the product's uninstaller, the patch's own definition, then /AUTO.
const std::wstring kRunLine = L"C:\\P\\Uninstall-Prod.exe C:\\P\\KWBun1.dat /AUTO";

// Encodes text as UTF-8 without a mark. The first call measures the size, and the second fills a
// string of exactly that size.
std::string Utf8Bytes(const std::wstring& text) {
    std::string out(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                                            nullptr, 0, nullptr, nullptr)),
                    '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(),
                        static_cast<int>(out.size()), nullptr, nullptr);
    return out;
}

// Builds an ANSI record file in which every line, the last one included, ends with CR LF.
std::string AnsiFile(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\r\n";
    return out;
}

// Left hidden and read-only (the system may add its archive mark).
bool HiddenAndReadOnly(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    constexpr DWORD both = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY;
    // Both bits must be set; other bits such as archive are ignored. A missing file gives
    // INVALID_FILE_ATTRIBUTES and so false.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & both) == both;
}

// A product's definition as the engine writes it, up to the lines a case puts before the end line.
std::vector<std::wstring> Definition(const std::vector<std::wstring>& middle) {
    // Starts with a line of asterisks and the program and file sections, and ends with the end
    // line naming the product.
    std::vector<std::wstring> lines{L"****************************************************************",
                                    L"<PROGRAMINFO>",
                                    L"NAME:Prod",
                                    L"</PROGRAMINFO>",
                                    L"<UNINSTALLFILES>",
                                    L"C:\\P\\a.txt",
                                    L"</UNINSTALLFILES>"};
    // A case's own lines go after the file section and before the end line.
    lines.insert(lines.end(), middle.begin(), middle.end());
    lines.push_back(L"*****END OF UNINSTALL DEFINITION FILE FOR Prod*****");
    return lines;
}

// WithPatchRunLine puts the run line first in an existing RUNPROGRAMS section. Without one, it
// adds a new section and an empty line just before the end line. Without an end line it returns an
// empty list, and the file is left alone.
TEST(PatchDefinitionEdit, TheRunLineGoesFirstInTheSectionOrInANewOneBeforeTheEnd) {
    struct Case {
        const char* Name;
        std::vector<std::wstring> Lines;
        std::vector<std::wstring> Expected;
    } cases[] = {
        {"no section",
         Definition({}),
         {L"****************************************************************", L"<PROGRAMINFO>", L"NAME:Prod",
          L"</PROGRAMINFO>", L"<UNINSTALLFILES>", L"C:\\P\\a.txt", L"</UNINSTALLFILES>", L"<RUNPROGRAMS>", kRunLine,
          L"</RUNPROGRAMS>", L"", L"*****END OF UNINSTALL DEFINITION FILE FOR Prod*****"}},
        {"section with a line",
         Definition({L"<RUNPROGRAMS>", L"cleanup.exe", L"</RUNPROGRAMS>"}),
         {L"****************************************************************", L"<PROGRAMINFO>", L"NAME:Prod",
          L"</PROGRAMINFO>", L"<UNINSTALLFILES>", L"C:\\P\\a.txt", L"</UNINSTALLFILES>", L"<RUNPROGRAMS>", kRunLine,
          L"cleanup.exe", L"</RUNPROGRAMS>", L"*****END OF UNINSTALL DEFINITION FILE FOR Prod*****"}},
        // The words are found in any letter case; an earlier patch's line stays after the new one.
        {"lower-case section, earlier patch",
         {L"<runprograms>", L"C:\\P\\Uninstall-Prod.exe C:\\P\\KWBun2.dat /AUTO", L"</runprograms>",
          L"*****end of uninstall definition file*****"},
         {L"<runprograms>", kRunLine, L"C:\\P\\Uninstall-Prod.exe C:\\P\\KWBun2.dat /AUTO", L"</runprograms>",
          L"*****end of uninstall definition file*****"}},
        {"empty section",
         {L"<RUNPROGRAMS>", L"</RUNPROGRAMS>", L"*****END*****"},
         {L"<RUNPROGRAMS>", kRunLine, L"</RUNPROGRAMS>", L"*****END*****"}},
        // Nothing to hold the line: a cut-off file is not changed at all.
        {"cut off", {L"<PROGRAMINFO>", L"NAME:Prod"}, {}},
        {"empty", {}, {}},
    };
    // Each case compares the whole returned list, order included.
    for (const Case& c : cases) EXPECT_EQ(patch::WithPatchRunLine(c.Lines, kRunLine), c.Expected) << c.Name;
}

// The uninstaller named is the one this run installed when set, else the product's old one. In
// both cases the definition is the patch's own.
TEST(PatchDefinitionEdit, TheRunLineNamesTheUninstallerAndThePatchsOwnDefinition) {
    TestSetup t;
    auto& run = t.Setup.Run;
    run.OldUninstallerPath = L"C:\\P\\Uninstall-Old.exe";
    run.UninstallDefinitionPath = L"C:\\P\\KWBun1.dat";
    // A patch without an uninstaller of its own still runs the product's.
    EXPECT_EQ(patch::PatchUninstallRunLine(t.Setup), L"C:\\P\\Uninstall-Old.exe C:\\P\\KWBun1.dat /AUTO");
    run.InstalledUninstallerPath = L"C:\\P\\Uninstall-New.exe";
    EXPECT_EQ(patch::PatchUninstallRunLine(t.Setup), L"C:\\P\\Uninstall-New.exe C:\\P\\KWBun1.dat /AUTO");
}

// WithoutPatchRunLine drops only section lines naming the given definition's full path, compared
// without regard to case. KWBun2's line and the identical line in the file section stay.
TEST(PatchDefinitionEdit, APatchRemovedOnItsOwnTakesOnlyItsLineOut) {
    const std::wstring other = L"C:\\P\\Uninstall-Prod.exe C:\\P\\KWBun2.dat /AUTO";
    const std::vector<std::wstring> lines{L"<UNINSTALLFILES>",
                                          kRunLine,
                                          L"</UNINSTALLFILES>",
                                          L"<RUNPROGRAMS>",
                                          L"c:\\p\\uninstall-prod.exe c:\\p\\kwbun1.dat /auto",
                                          other,
                                          L"</RUNPROGRAMS>",
                                          L"*****END*****"};
    // Only inside the section, in any letter case; another patch's line and a file line stay.
    EXPECT_EQ(patch::WithoutPatchRunLine(lines, L"C:\\P\\KWBun1.dat"),
              (std::vector<std::wstring>{L"<UNINSTALLFILES>", kRunLine, L"</UNINSTALLFILES>", L"<RUNPROGRAMS>", other,
                                         L"</RUNPROGRAMS>", L"*****END*****"}));
    // A definition whose name only ends like this one's is another's.
    EXPECT_EQ(patch::WithoutPatchRunLine(lines, L"P\\KWBun1.dat").size(), lines.size());
}

// A product folder in scratch holding the definition KWBun.dat. The run's uninstaller and patch
// definition paths point inside it, so RunLine gives exactly the line AddPatchUninstallToProduct
// should add.
struct EditFixture {
    TestSetup T;
    std::wstring Folder;
    std::wstring Path;
    EditFixture() {
        Folder = T.Scratch / L"product";
        MakeFolder(Folder);
        Path = Folder + L"\\KWBun.dat";
        T.Setup.Run.InstalledUninstallerPath = Folder + L"\\Uninstall-Prod.exe";
        T.Setup.Run.UninstallDefinitionPath = Folder + L"\\KWBun1.dat";
    }
    std::wstring RunLine() const { return Folder + L"\\Uninstall-Prod.exe " + Folder + L"\\KWBun1.dat /AUTO"; }
    // Writes the definition and leaves it hidden and read-only, the state a rewrite must keep.
    void Write(const std::string& bytes) {
        WriteFileBytes(Path, bytes);
        SetFileAttributesW(Path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    }
};

// The definition is rewritten with the run line in the encoding it was read in, keeping its mark;
// ANSI has none. Afterwards the work file untemp.dat is gone, the attributes are back, and the run
// records which definition it changed.
TEST(PatchDefinitionEdit, TheDefinitionIsReplacedInItsOwnEncodingAndKeepsItsAttributes) {
    struct Case {
        const char* Name;
        std::string Mark;
        std::string (*Encode)(const std::wstring&);
    } cases[] = {
        {"UTF-16", "\xFF\xFE", [](const std::wstring& t) { return Utf16Bytes(t); }},
        {"UTF-8", "\xEF\xBB\xBF", [](const std::wstring& t) { return Utf8Bytes(t); }},
        {"ANSI", "", [](const std::wstring& t) { return std::string(t.begin(), t.end()); }},
    };
    for (const Case& c : cases) {
        EditFixture f;
        std::wstring text;
        // Lines are joined with CR LF, the line end the rewrite is expected to write too.
        for (const auto& line : Definition({})) text += line + L"\r\n";
        f.Write(c.Mark + c.Encode(text));
        ASSERT_TRUE(patch::AddPatchUninstallToProduct(f.T.Setup, f.Path)) << c.Name;
        std::wstring expected;
        // The expected text comes from the same WithPatchRunLine, so this case checks the file
        // handling and encoding, not where the line goes.
        for (const auto& line : patch::WithPatchRunLine(Definition({}), f.RunLine())) expected += line + L"\r\n";
        EXPECT_EQ(ReadFileBytes(f.Path), c.Mark + c.Encode(expected)) << c.Name;
        EXPECT_TRUE(HiddenAndReadOnly(f.Path)) << c.Name;
        EXPECT_FALSE(PathExists(f.Folder + L"\\untemp.dat")) << c.Name;
        EXPECT_EQ(f.T.Setup.Run.AddedAutorunUninstallTo, f.Path) << c.Name;
        SetFileAttributesW(f.Path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// The definition holds a task password. The secret descriptor is applied once, to the work file
// untemp.dat. When that succeeds the password stays as written; when it fails, the rewritten
// definition carries it masked as PW:********.
TEST(PatchDefinitionEdit, ATaskPasswordStaysOnlyInAFileClosedToUsers) {
    for (const bool closes : {true, false}) {
        SCOPED_TRACE(closes ? "the work file is closed first" : "it cannot be closed");
        EditFixture f;
        AppliedSecurity security;
        // kOk lets the descriptor be applied; the nonzero answer makes applying it fail.
        security.Answer = closes ? platform::kOk : 5;
        platform::PlatformSwap<platform::Security> swap{f.T.Setup.Platform.security, security};
        const std::vector<std::wstring> product = {L"<MISCELLANEOUS>",    L"TASKSCHEDULERITEM:UNINSTALLCREATE",
                                                   L"TASKNAME:Cleanup",   L"PW:secret",
                                                   L"/TASKSCHEDULERITEM", L"</MISCELLANEOUS>",
                                                   L"<RUNPROGRAMS>",      L"</RUNPROGRAMS>",
                                                   L"*****END*****"};
        std::wstring text;
        for (const auto& line : product) text += line + L"\r\n";
        // The product's definition is UTF-16 with its mark.
        f.Write("\xFF\xFE" + Utf16Bytes(text));
        ASSERT_TRUE(patch::AddPatchUninstallToProduct(f.T.Setup, f.Path));
        ASSERT_EQ(security.Applied.size(), 1u);
        EXPECT_EQ(security.Applied[0].first, f.Folder + L"\\untemp.dat");
        // Exactly one descriptor is applied, to the work file and not to the definition.
        EXPECT_EQ(security.Applied[0].second, platform::kSecretDescriptor);
        const auto lines = Utf16Lines(ReadFileBytes(f.Path));
        // Either way the definition has exactly one password line, plain or masked.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), std::wstring(closes ? L"PW:secret" : L"PW:********")), 1);
        SetFileAttributesW(f.Path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// Three failures, each returning false and leaving no untemp.dat. A missing definition is not
// created. One without its end line is not rewritten. One held open by another program keeps its
// bytes and attributes.
TEST(PatchDefinitionEdit, AFailureLeavesTheProductsDefinitionAsItWas) {
    {
        // Missing: nothing to change, nothing left behind.
        EditFixture f;
        EXPECT_FALSE(patch::AddPatchUninstallToProduct(f.T.Setup, f.Path));
        EXPECT_FALSE(PathExists(f.Path));
        EXPECT_FALSE(PathExists(f.Folder + L"\\untemp.dat"));
        // Nothing was changed, so no definition is recorded as changed.
        EXPECT_TRUE(f.T.Setup.Run.AddedAutorunUninstallTo.empty());
    }
    {
        // Cut off before its end: not rewritten.
        EditFixture f;
        // There is no end line, so nothing can hold the run line and the file must stay byte for
        // byte.
        const std::string bytes = "\xFF\xFE" + Utf16Bytes(L"<PROGRAMINFO>\r\nNAME:Prod\r\n");
        f.Write(bytes);
        EXPECT_FALSE(patch::AddPatchUninstallToProduct(f.T.Setup, f.Path));
        EXPECT_EQ(ReadFileBytes(f.Path), bytes);
        EXPECT_FALSE(PathExists(f.Folder + L"\\untemp.dat"));
        SetFileAttributesW(f.Path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    {
        // Held open by another program that lets nobody replace it: the old file stays whole, with its attributes.
        EditFixture f;
        std::wstring text;
        for (const auto& line : Definition({})) text += line + L"\r\n";
        const std::string bytes = "\xFF\xFE" + Utf16Bytes(text);
        f.Write(bytes);
        // Read sharing only: while this handle is open, other opens for writing or deleting the
        // file fail.
        HANDLE held = CreateFileW(f.Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(patch::AddPatchUninstallToProduct(f.T.Setup, f.Path));
        CloseHandle(held);
        EXPECT_EQ(ReadFileBytes(f.Path), bytes);
        EXPECT_TRUE(HiddenAndReadOnly(f.Path));
        EXPECT_FALSE(PathExists(f.Folder + L"\\untemp.dat"));
        SetFileAttributesW(f.Path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// A record file kwbpatch.dat in scratch. Write leaves it hidden and read-only unless told
// otherwise, and the destructor clears the attributes.
struct RecordFixture {
    TestSetup T;
    std::wstring Path = T.Scratch / L"kwbpatch.dat";
    void Write(const std::string& bytes, DWORD attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY) {
        WriteFileBytes(Path, bytes);
        SetFileAttributesW(Path.c_str(), attributes);
    }
    // PatchRecordListsName reads the record and answers whether the name is listed. The tests
    // below check that asking changes neither the file nor its attributes.
    bool Lists(const std::wstring& name) { return patch::PatchRecordListsName(T.Setup, Path, name); }
    ~RecordFixture() { SetFileAttributesW(Path.c_str(), FILE_ATTRIBUTE_NORMAL); }
};

TEST(PatchRecord, ANameCountsOnlyOnALineWithTheSeparator) {
    std::vector<std::wstring> thousand;
    // A thousand lines show that the whole file is searched: the last name is found and an absent
    // one is not.
    for (int i = 1; i <= 1000; ++i) thousand.push_back(L"Fix " + std::to_wstring(i) + L"/*\\ 1.0");
    struct Case {
        const char* Name;
        std::string Bytes;
        std::wstring Asked;
        bool Listed;
    } cases[] = {
        {"UTF-16", Utf16FileBytes({L"Fix A/*\\ 1.0", L"Fix B/*\\"}), L"Fix B", true},
        {"ANSI", AnsiFile({"Fix A/*\\ 1.0", "Fix B/*\\"}), L"Fix A", true},
        {"UTF-8", "\xEF\xBB\xBF" + AnsiFile({"Fix A/*\\"}), L"Fix A", true},
        {"trimmed, any case", Utf16FileBytes({L"  fix a  /*\\ 1.0"}), L" FIX A ", true},
        {"no separator", Utf16FileBytes({L"Fix A", L"Fix A 1.0"}), L"Fix A", false},
        {"a longer name", Utf16FileBytes({L"Fix AB/*\\"}), L"Fix A", false},
        {"the first separator", Utf16FileBytes({L"Fix A/*\\Fix B/*\\"}), L"Fix B", false},
        {"the last of a thousand", Utf16FileBytes(thousand), L"Fix 1000", true},
        {"not among a thousand", Utf16FileBytes(thousand), L"Fix 1001", false},
        {"empty", "", L"Fix A", false},
        {"binary", std::string("\x00\x01\x02\xFF\xFE\x00", 6), L"Fix A", false},
    };
    for (const Case& c : cases) {
        RecordFixture f;
        f.Write(c.Bytes);
        EXPECT_EQ(f.Lists(c.Asked), c.Listed) << c.Name;
        // Reading leaves the attributes as written, even for empty or binary content.
        EXPECT_TRUE(HiddenAndReadOnly(f.Path)) << c.Name;
    }
    // A missing record lists nothing, and asking does not create it.
    RecordFixture missing;
    EXPECT_FALSE(missing.Lists(L"Fix A"));
    EXPECT_FALSE(PathExists(missing.Path));
}

TEST(PatchRecord, ANewRecordHasTheMarkAndAnOldOneKeepsItsEncoding) {
    {
        RecordFixture f;
        // The version " 1.0" follows the separator as given, leading space included. An empty
        // version leaves the line ending at the separator.
        patch::RecordPatch(f.T.Setup, f.Path, L"Fix A", L" 1.0", 1200);
        EXPECT_EQ(ReadFileBytes(f.Path), Utf16FileBytes({L"Fix A/*\\ 1.0"}));
        EXPECT_TRUE(HiddenAndReadOnly(f.Path));
        // Read-only and hidden as it was left: the next patch still gets its line.
        patch::RecordPatch(f.T.Setup, f.Path, L"Fix B", L"", 1200);
        EXPECT_EQ(ReadFileBytes(f.Path), Utf16FileBytes({L"Fix A/*\\ 1.0", L"Fix B/*\\"}));
        EXPECT_TRUE(f.Lists(L"Fix B"));
    }
    {
        RecordFixture f;
        // Encoding 65001 gives a record with the UTF-8 mark.
        patch::RecordPatch(f.T.Setup, f.Path, L"Fix A", L"", 65001);
        EXPECT_EQ(ReadFileBytes(f.Path), "\xEF\xBB\xBF" + AnsiFile({"Fix A/*\\"}));
    }
    {
        // A record written in UTF-16 stays UTF-16 although the product's definition is now in another encoding.
        RecordFixture f;
        f.Write(Utf16FileBytes({L"Fix A/*\\"}), FILE_ATTRIBUTE_READONLY);
        patch::RecordPatch(f.T.Setup, f.Path, L"Fix B", L" 2", 65001);
        EXPECT_EQ(ReadFileBytes(f.Path), Utf16FileBytes({L"Fix A/*\\", L"Fix B/*\\ 2"}));
        EXPECT_TRUE(f.Lists(L"Fix A"));
        EXPECT_TRUE(f.Lists(L"Fix B"));
    }
}

// ForgetPatches removes every line whose name matches one given name, trimmed and without regard
// to case. It keeps lines with no separator, such as notes, and leaves the record hidden and
// read-only.
TEST(PatchRecord, AnUninstallTakesItsNamesOutAndAnEmptyRecordGoes) {
    RecordFixture f;
    f.Write(Utf16FileBytes({L"Fix A/*\\ 1.0", L"a note", L"Fix B/*\\", L"fix a/*\\"}));
    EXPECT_TRUE(patch::ForgetPatches(f.T.Setup, f.Path, {L" FIX A "}));
    EXPECT_EQ(ReadFileBytes(f.Path), Utf16FileBytes({L"a note", L"Fix B/*\\"}));
    EXPECT_TRUE(HiddenAndReadOnly(f.Path));
    // A name that is not listed still returns true and leaves the bytes as they were.
    EXPECT_TRUE(patch::ForgetPatches(f.T.Setup, f.Path, {L"Fix C"}));
    EXPECT_EQ(ReadFileBytes(f.Path), Utf16FileBytes({L"a note", L"Fix B/*\\"}));
    // No patch line left: the record goes, notes and all.
    EXPECT_TRUE(patch::ForgetPatches(f.T.Setup, f.Path, {L"Fix B"}));
    EXPECT_FALSE(PathExists(f.Path));
    // Once the record is gone, forgetting again still returns true.
    EXPECT_TRUE(patch::ForgetPatches(f.T.Setup, f.Path, {L"Fix B"}));
}

// RecordInstalledPatches records the names in SetInstalledPatch's comma list. Names are trimmed, a
// repeat in another letter case is added once, empty entries are skipped, and a name already in
// the record is not added again.
TEST(PatchRecord, TheEndOfAnInstallRecordsThePatchAndTheNamesItBringsOnce) {
    TestSetup t;
    auto& run = t.Setup.Run;
    run.ProgramFolder = t.Scratch.Path();
    run.OldDefinitionEncoding = 1200;
    const std::wstring path = t.Scratch / L"kwbpatch.dat";
    WriteFileBytes(path, Utf16FileBytes({L"Fix A/*\\"}));
    t.Setup.Settings.SetInstalledPatch = L"Fix A, Fix B ,fix b,,Fix C";
    // A plain install records only the names.
    patch::RecordInstalledPatches(t.Setup);
    EXPECT_EQ(ReadFileBytes(path), Utf16FileBytes({L"Fix A/*\\", L"Fix B/*\\", L"Fix C/*\\"}));
    // A patch records itself first.
    run.RunMode = run.DefinedType = run::InstallType::Patch;
    t.Setup.Settings.Name = L"Fix D";
    t.Setup.Settings.Version = L" 4.0";
    t.Setup.Settings.SetInstalledPatch.clear();
    patch::RecordInstalledPatches(t.Setup);
    // D's line carries its version " 4.0" after the separator, like any patch's own entry.
    EXPECT_EQ(ReadFileBytes(path), Utf16FileBytes({L"Fix A/*\\", L"Fix B/*\\", L"Fix C/*\\", L"Fix D/*\\ 4.0"}));
    EXPECT_TRUE(HiddenAndReadOnly(path));
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A patch run over a product in the scratch folder, under a name no Add/Remove Programs entry has.
struct PatchRun {
    TestSetup T;
    // The product has a display name and a folder, so there is something to patch. The patch name
    // is one no product entry has, and the record in that folder decides whether it is already
    // installed.
    PatchRun() {
        auto& run = T.Setup.Run;
        run.RunMode = run.DefinedType = run::InstallType::Patch;
        run.OldDisplayName = L"Prod 1.0";
        run.OldInstallFolder = T.Scratch.Path();
        run.UninstallerFileName = L"Uninstall-Prod.exe";
        T.Setup.Settings.Name = L"Unit Patch Form Fix 7";
        T.Setup.Settings.Patch5xFormatFlag = true;
        // The texts of the language table the form shows.
        auto& strings = run.UiStrings;
        strings[54] = L"This update patch appears to already be installed.";
        strings[55] = L"Nothing found to update/patch.";
        strings[56] = L"This update can be removed later if you so choose.";
        strings[57] = L"Once applied, this update cannot be removed.";
        // %1 is filled with the product's display name, as the expected instructions show.
        strings[58] = L"Click 'Next' to apply this patch to %1.";
        strings[60] = L"Description";
    }
    // Records this patch's name in lower case; the match ignores case, so the patch counts as
    // installed.
    void Recorded() { WriteFileBytes(T.Scratch / L"kwbpatch.dat", Utf16FileBytes({L"unit patch form fix 7/*\\"})); }
    ~PatchRun() { SetFileAttributesW((T.Scratch / L"kwbpatch.dat").c_str(), FILE_ATTRIBUTE_NORMAL); }
};

// The form's title is the patch's name. The first sentence says whether the update can be removed,
// chosen by whether an uninstaller is named, and the apply sentence follows it. Without a
// description, these sentences take the Info field and Instructions stays empty.
TEST(PatchForm, TheFormSaysWhatThePatchDoesAndToWhat) {
    struct Case {
        const char* Name;
        std::wstring Info;
        bool Uninstaller;
        startup::PatchFormContent Expected;
    } cases[] = {
        {"with a description",
         L"Fixes the printing.",
         true,
         {startup::PatchTarget::Ready, L"Unit Patch Form Fix 7", L"Description", true, true, L"Fixes the printing.",
          L"This update can be removed later if you so choose. Click 'Next' to apply this patch to Prod 1.0.", false}},
        {"without one",
         L"  ",
         false,
         {startup::PatchTarget::Ready, L"Unit Patch Form Fix 7", L"Description", false, true,
          L"Once applied, this update cannot be removed. Click 'Next' to apply this patch to Prod 1.0.", L"", false}},
    };
    for (const Case& c : cases) {
        PatchRun p;
        p.T.Setup.Settings.PatchInfo = c.Info;
        if (!c.Uninstaller) p.T.Setup.Run.UninstallerFileName.clear();
        const startup::PatchFormContent shown = startup::LoadPatchForm(p.T.Setup);
        EXPECT_EQ(shown.Target, c.Expected.Target) << c.Name;
        EXPECT_EQ(shown.Title, c.Expected.Title) << c.Name;
        EXPECT_EQ(shown.DescriptionTitle, c.Expected.DescriptionTitle) << c.Name;
        EXPECT_EQ(shown.DescriptionTitleVisible, c.Expected.DescriptionTitleVisible) << c.Name;
        EXPECT_EQ(shown.Info, c.Expected.Info) << c.Name;
        EXPECT_EQ(shown.Instructions, c.Expected.Instructions) << c.Name;
        EXPECT_EQ(shown.OnlyCancel, c.Expected.OnlyCancel) << c.Name;
    }
}

// A recorded patch gives AlreadyInstalled and an empty display name gives NothingToPatch. Each
// puts its table text in the description title and leaves only Cancel. In very silent or passive
// mode, the run ends with that case's exit code instead.
TEST(PatchForm, AnInstalledPatchOrAMissingProductLeavesOnlyCancelOrEndsAnUnattendedRun) {
    {
        PatchRun p;
        p.Recorded();
        const startup::PatchFormContent shown = startup::LoadPatchForm(p.T.Setup);
        EXPECT_EQ(shown.Target, startup::PatchTarget::AlreadyInstalled);
        EXPECT_EQ(shown.DescriptionTitle, L"This update patch appears to already be installed.");
        EXPECT_FALSE(shown.DescriptionTitleUnderlined);
        EXPECT_TRUE(shown.OnlyCancel);
    }
    {
        // Only the record says so, and with the 5.x name format off the record does not count.
        PatchRun p;
        p.Recorded();
        p.T.Setup.Settings.Patch5xFormatFlag = false;
        EXPECT_EQ(startup::LoadPatchForm(p.T.Setup).Target, startup::PatchTarget::Ready);
    }
    {
        PatchRun p;
        p.T.Setup.Run.OldDisplayName.clear();
        const startup::PatchFormContent shown = startup::LoadPatchForm(p.T.Setup);
        EXPECT_EQ(shown.Target, startup::PatchTarget::NothingToPatch);
        EXPECT_EQ(shown.DescriptionTitle, L"Nothing found to update/patch.");
        EXPECT_TRUE(shown.OnlyCancel);
    }
    {
        PatchRun p;
        p.Recorded();
        p.T.Setup.Run.Mode = run::DisplayMode::VerySilent;
        EXPECT_EQ(ExitCodeOf([&] { startup::LoadPatchForm(p.T.Setup); }), exitcode::PatchAlreadyInstalled);
        // In very silent mode the reason is the first line of the error file in the run's temp
        // folder.
        const auto reason = Utf16Lines(ReadFileBytes(p.T.Scratch / L"temp\\kwbreturnerror.dat"));
        ASSERT_FALSE(reason.empty());
        EXPECT_EQ(reason[0], L"This update patch appears to already be installed.");
    }
    {
        PatchRun p;
        p.T.Setup.Run.OldDisplayName.clear();
        p.T.Setup.Run.Mode = run::DisplayMode::Passive;
        EXPECT_EQ(ExitCodeOf([&] { startup::LoadPatchForm(p.T.Setup); }), exitcode::NothingToPatch);
        // The passive run ends without showing any window.
        EXPECT_TRUE(p.T.Ui.Shown.empty());
    }
}

// PostInstallPauseMs gives 4000 ms when the install took under 1500 ms and 3000 ms from 1500 up to
// 2999 ms. It gives no pause from 3000 ms on, or when told to skip.
TEST(PatchForm, AQuickInstallPausesBeforeItsMessage) {
    const struct {
        std::uint32_t Took;
        bool Skip;
        std::uint32_t Pause;
    } cases[] = {{0, false, 4000},    {1000, false, 4000}, {1499, false, 4000}, {1500, false, 3000},
                 {2000, false, 3000}, {2999, false, 3000}, {3000, false, 0},    {1000, true, 0}};
    for (const auto& c : cases) EXPECT_EQ(startup::PostInstallPauseMs(c.Took, c.Skip), c.Pause) << c.Took;
}

}  // namespace
