// The program to open at the end of an install: its path in the definition's text, and the execution level
// its manifest requests, from a manifest file beside it or from the manifest built into it.
#include "launch/execution_level.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using launch::OpenProgramPath;
using launch::ReadExecutionLevel;
using testing_support::TestSetup;

// Converts in two calls: the first, with no buffer, returns the UTF-8 byte count, and the second
// fills a string of exactly that size. For L"é" the count is 2, and the string holds those two
// bytes.
std::string Utf8(const std::wstring& text) {
    int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr, nullptr);
    return bytes;
}

// Writes little-endian: after the FF FE mark, each 16-bit unit goes low byte first, so L"A"
// becomes FF FE 41 00. Returns a std::string rather than a byte vector because WriteFileBytes and
// FakeResources::Manifest both take strings.
std::string Utf16WithMark(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// Puts the attributes into a requestedExecutionLevel element that closes itself with "/>", inside
// a requestedPrivileges block, so every case states only the attributes it varies.
std::wstring Element(const std::wstring& attributes) {
    return L"<requestedPrivileges>\r\n  <requestedExecutionLevel " + attributes + L"/>\r\n</requestedPrivileges>";
}

// Hands out chosen bytes as any file's manifest resource and counts the reads.
class FakeResources : public platform::Resources {
public:
    // The call is counted and its path kept before any check, so Reads also counts requests for
    // other types. Only type 24 with id 1 returns the chosen bytes, copied into a new vector on
    // each call.
    std::optional<std::vector<std::uint8_t>> ReadOther(const std::wstring& path, std::uint16_t type,
                                                       std::uint16_t id) override {
        ++Reads;
        LastPath = path;
        if (type != 24 || id != 1 || !Manifest) return std::nullopt;
        return std::vector<std::uint8_t>(Manifest->begin(), Manifest->end());
    }
    // nullopt stands for a file with no such resource. An empty string is a resource that exists
    // but holds no bytes, and the cases below tell the two apart.
    std::optional<std::string> Manifest;
    int Reads = 0;
    std::wstring LastPath;
};

// GetModuleFileNameW with no module gives the running test program's path. Everything before its
// last backslash is the folder where the fixture files are looked for.
std::wstring BesideTests(const std::wstring& name) {
    wchar_t module[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring folder(module);
    return folder.substr(0, folder.find_last_of(L'\\')) + L"\\" + name;
}

// The path ends at the first .exe, .com, .bat or .pif, in any case, that is followed by a space or
// the end. ".company" and ".exe.d" inside folder names do not end it, "x.bat" after App.EXE is
// never reached, and "app.exe2" and "readme.txt" give nothing. Quotes and surrounding spaces are
// dropped.
TEST(OpenProgramPath, TakesTheFirstProgramExtensionThatEndsAName) {
    struct Case {
        const wchar_t* text;
        const wchar_t* path;
    } cases[] = {
        {L"C:\\Program Files\\App\\app.exe", L"C:\\Program Files\\App\\app.exe"},
        {L"C:\\Tools\\app.company\\x.exe", L"C:\\Tools\\app.company\\x.exe"},
        {L"C:\\Tools\\run.exe.d\\tool.com", L"C:\\Tools\\run.exe.d\\tool.com"},
        {L"C:\\App\\App.EXE /min /log:x.bat", L"C:\\App\\App.EXE"},
        {L"C:\\App\\start.bat C:\\App\\main.exe", L"C:\\App\\start.bat"},
        {L"\"C:\\Program Files\\App\\app.exe\" /open \"doc.txt\"", L"C:\\Program Files\\App\\app.exe"},
        {L"\"C:\\Program Files\\App\\app.exe\"", L"C:\\Program Files\\App\\app.exe"},
        {L"  C:\\App\\legacy.pif  ", L"C:\\App\\legacy.pif"},
        {L"C:\\Docs\\readme.txt", L""},
        {L"C:\\App\\app.exe2", L""},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(OpenProgramPath(c.text), c.path) << testing::PrintToString(c.text);
}

TEST(ReadExecutionLevel, ManifestFileBesideTheProgram) {
    // The expected level keeps its usual spelling even when the file upper-cases it. Only text up
    // to the element's own '>' is searched. In "first in order wins", asInvoker is returned
    // although requireAdministrator comes first in the text, so position does not decide.
    struct Case {
        const char* name;
        std::wstring manifest;
        bool utf16;
        const wchar_t* level;
    } cases[] = {
        {"asInvoker", Element(L"level=\"asInvoker\" uiAccess=\"false\""), false, L"asInvoker"},
        {"highestAvailable", Element(L"level=\"highestAvailable\" uiAccess=\"false\""), false, L"highestAvailable"},
        {"requireAdministrator UTF-16", Element(L"level=\"requireAdministrator\" uiAccess=\"false\""), true,
         L"requireAdministrator"},
        {"any case", Element(L"LEVEL=\"REQUIREADMINISTRATOR\""), false, L"requireAdministrator"},
        {"word after the element's >",
         L"<requestedExecutionLevel uiAccess=\"false\"></requestedExecutionLevel>\r\n"
         L"<!-- requireAdministrator -->",
         false, L""},
        {"word before the element", L"<description>highestAvailable</description>" + Element(L"level=\"asInvoker\""),
         false, L"asInvoker"},
        {"first in order wins", Element(L"level=\"requireAdministrator\" note=\"asInvoker\""), false, L"asInvoker"},
        {"no element", L"<assembly><description>requireAdministrator</description></assembly>", false, L""},
        {"element never closed", L"<requestedExecutionLevel level=\"requireAdministrator\"", false, L""},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh TestSetup and scratch folder, so no earlier case's manifest file
        // is still beside the program.
        TestSetup t;
        const std::wstring program = t.Scratch / L"app.exe";
        // The manifest is written as program + ".manifest"; the program file itself is never
        // created.
        testing_support::WriteFileBytes(program + L".manifest", c.utf16 ? Utf16WithMark(c.manifest) : Utf8(c.manifest));
        EXPECT_EQ(ReadExecutionLevel(t.Setup, program), c.level) << c.name;
    }
}

TEST(ReadExecutionLevel, BuiltInManifestWhenTheFileNamesNoLevel) {
    const std::wstring inside = Element(L"level=\"asInvoker\" note=\"highestAvailable\"");
    // The same element with asInvoker and highestAvailable gives highestAvailable from the
    // built-in manifest, the opposite of the file's choice above. The padded cases put the size
    // limit at 100,000 bytes: exactly that many still parse, and one byte more gives no level.
    struct Case {
        const char* name;
        std::optional<std::wstring> file;  // the manifest file beside the program
        std::optional<std::string> resource;
        const wchar_t* level;
        bool resourceRead;
    } cases[] = {
        {"last in order wins", std::nullopt, Utf8(inside), L"highestAvailable", true},
        {"UTF-16 resource", std::nullopt, Utf16WithMark(Element(L"level=\"requireAdministrator\"")),
         L"requireAdministrator", true},
        {"file without a level", L"<assembly/>", Utf8(Element(L"level=\"highestAvailable\"")), L"highestAvailable",
         true},
        {"file's level first", Element(L"level=\"asInvoker\""), Utf8(Element(L"level=\"requireAdministrator\"")),
         L"asInvoker", false},
        {"empty resource", std::nullopt, std::string(), L"", true},
        {"100,000 bytes", std::nullopt, Utf8(inside) + std::string(100000 - Utf8(inside).size(), ' '),
         L"highestAvailable", true},
        {"over 100,000 bytes", std::nullopt, Utf8(inside) + std::string(100001 - Utf8(inside).size(), ' '), L"", true},
        {"no resource", std::nullopt, std::nullopt, L"", true},
    };
    for (const auto& c : cases) {
        TestSetup t;
        FakeResources fake;
        fake.Manifest = c.resource;
        // Routes the setup's resource reads to the fake, so the built-in manifest comes from
        // c.resource.
        platform::PlatformSwap<platform::Resources> swap(t.Setup.Platform.resources, fake);
        const std::wstring program = t.Scratch / L"app.exe";
        if (c.file) testing_support::WriteFileBytes(program + L".manifest", Utf8(*c.file));
        EXPECT_EQ(ReadExecutionLevel(t.Setup, program), c.level) << c.name;
        // resourceRead is false only when the file beside the program names a level. That file's
        // level is returned without the resource being read.
        EXPECT_EQ(fake.Reads > 0, c.resourceRead) << c.name;
        if (fake.Reads > 0) {
            // The built-in manifest is read from the program file itself.
            EXPECT_EQ(fake.LastPath, program) << c.name;
        }
    }
}

TEST(ReadExecutionLevel, ReadsBuiltInManifestsOfRealFilesAsDataOnly) {
    TestSetup t;
    // Removing the variable first means only a load during this test can set it.
    SetEnvironmentVariableW(L"MANIFEST_FIXTURE_LOADED", nullptr);
    EXPECT_EQ(ReadExecutionLevel(t.Setup, BesideTests(L"manifested_require_admin.exe")), L"requireAdministrator");
    // The library marks this process when it is loaded as code.
    EXPECT_EQ(ReadExecutionLevel(t.Setup, BesideTests(L"manifested_marker.dll")), L"requireAdministrator");
    // GetEnvironmentVariableW returns 0 when the variable does not exist, and GetModuleHandleW
    // returns null when the library is not mapped into this process. Together they show the
    // library's manifest was read without its code running.
    EXPECT_EQ(GetEnvironmentVariableW(L"MANIFEST_FIXTURE_LOADED", nullptr, 0), 0u) << "the file was loaded as code";
    EXPECT_EQ(GetModuleHandleW(L"manifested_marker.dll"), nullptr);

    // A file whose manifest yields no level, a file that does not exist and an empty path all give
    // an empty level.
    EXPECT_EQ(ReadExecutionLevel(t.Setup, BesideTests(L"versioned_none.exe")), L"");
    EXPECT_EQ(ReadExecutionLevel(t.Setup, t.Scratch / L"missing.exe"), L"");
    EXPECT_EQ(ReadExecutionLevel(t.Setup, L""), L"");
}

}  // namespace
