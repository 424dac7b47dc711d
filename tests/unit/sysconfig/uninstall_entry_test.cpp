// The Add/Remove Programs entry written into Wine's real registry for a current-user install, under a
// product name of the test's own that is removed afterwards, and read back past the engine.
#include "sysconfig/uninstall_entry.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "privilege_fakes.h"
#include "run/setup.h"
#include "test_support.h"

namespace {

using testing_support::ReadStored;
using testing_support::StoredValue;
using testing_support::TestSetup;
using Lines = std::vector<std::wstring>;

// Spelled in uppercase because the delete statements the engine records use this exact text. The
// tests read and clean the key with raw Win32 calls rather than through the engine.
constexpr const wchar_t* kUninstallKey = L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL";
// Already in the list before each write. Every test expects it to stay first, so the engine must
// append its own statement rather than replace the list.
const std::wstring kEarlier = L"DELETEKEY:HKEY_CURRENT_USER\\Software\\FromTheDefinition";

// A product name no other run uses; its entries (in both views) go at the end.
class ScratchProduct {
public:
    // The process id plus a per-process counter keeps names apart across parallel test processes
    // and across several instances in one process. For example, process 4242 gives "...4242-0" and
    // then "...4242-1".
    ScratchProduct() {
        static std::atomic<unsigned> counter{0};
        name_ = L"SetupEngineTest ARP " + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
    }
    // Tries every version suffix the tests use, in both registry views. A view whose Uninstall key
    // cannot be opened is skipped. RegDeleteTreeW empties the key, and RegDeleteKeyExW then
    // removes the key itself in that view. Deleting the bare name also removes any "name\Tools
    // 2.1" child left by the backslash test.
    ~ScratchProduct() {
        for (const wchar_t* version : {L"", L" 2.1", L" 2.1.1"}) {
            for (REGSAM flag : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
                HKEY parent = nullptr;
                if (RegOpenKeyExW(HKEY_CURRENT_USER, kUninstallKey, 0, KEY_ALL_ACCESS | flag, &parent) != 0) continue;
                RegDeleteTreeW(parent, (name_ + version).c_str());
                RegDeleteKeyExW(parent, (name_ + version).c_str(), flag, 0);
                RegCloseKey(parent);
            }
        }
    }
    // Not copyable, so exactly one destructor cleans each name.
    ScratchProduct(const ScratchProduct&) = delete;
    ScratchProduct& operator=(const ScratchProduct&) = delete;
    const std::wstring& Name() const { return name_; }

private:
    std::wstring name_;
};

// product is declared before t, so it is destroyed after the TestSetup, and its cleanup runs last.
struct UninstallEntry : ::testing::Test {
    ScratchProduct product;
    TestSetup t;
    run::Setup& setup = t.Setup;
    run::RunState& run = setup.Run;

    // Defaults shared by the tests: a current-user install in the 32-bit view. The account names
    // are padded with spaces so the tests can check that the engine trims them, for example "
    // PC\\admin " is stored as "PC\\admin".
    void SetUp() override {
        run.RegistryView = run::kRegistryView32;
        run.InstallScope = run::InstallScope::CurrentUser;
        run.ScopeRoot = platform::Hive::CurrentUser;
        run.UninstallerFileName = L"KWBun.exe";
        run.InstalledUninstallerPath = L"C:\\Program Files\\Test App\\KWBun.exe";
        run.UninstallDefinitionPath = L"C:\\Program Files\\Test App\\KWBun.dat";
        run.ProgramFolder = L"C:\\Program Files\\Test App";
        run.InstallMode = run::InstallMode::NonAdmin;
        run.RunningAccount = L" PC\\admin ";
        run.LoggedOnUser = L"PC\\bob ";
        setup.Settings.Name = product.Name();
        setup.Settings.Version = L" 2.1";
        setup.Items.UninstallRegistryStatements = {kEarlier};
    }

    // The version keeps its leading space, so " 2.1" gives a key named "<name> 2.1".
    std::wstring KeyPath() const {
        return std::wstring(kUninstallKey) + L"\\" + product.Name() + setup.Settings.Version;
    }
    // Reads the stored value straight from the 32-bit view of the user hive, without going through
    // the engine.
    StoredValue Value(const std::wstring& name) const {
        return ReadStored(HKEY_CURRENT_USER, KeyPath(), name, KEY_WOW64_32KEY);
    }
    // The exact statement the engine is expected to append for the entry's key.
    std::wstring DeleteStatement() const {
        return L"DELETEKEY:HKEY_CURRENT_USER\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\" +
               product.Name() + setup.Settings.Version;
    }
};

// The name argument labels which value failed when one of these checks fails.
void ExpectText(const StoredValue& value, const std::wstring& text, const char* name) {
    EXPECT_TRUE(value.Found) << name;
    EXPECT_EQ(value.Type, static_cast<DWORD>(REG_SZ)) << name;
    EXPECT_EQ(value.Text, text) << name;
}

void ExpectNumber(const StoredValue& value, DWORD number, const char* name) {
    EXPECT_TRUE(value.Found) << name;
    EXPECT_EQ(value.Type, static_cast<DWORD>(REG_DWORD)) << name;
    EXPECT_EQ(value.Number, number) << name;
}

// 10*1024*1024+100 bytes is 10240 KB plus 100 bytes, which rounds to 10240. DisplayVersion drops
// the leading space of " 2.1". UninstallString joins the uninstaller path and the definition path
// with one space and no quotes. InstallLocation gains a trailing backslash.
TEST_F(UninstallEntry, WritesEveryValueAndRecordsTheDeleteStatementForTheUserHive) {
    setup.Settings.ArpIcon = L"C:\\Program Files\\Test App\\app.exe,0";
    setup.Items.Publisher = L"Test Publisher";
    setup.Items.PublisherUrl = L"https://example.test/";
    setup.Items.SupportUrl = L"https://example.test/support";
    setup.Files.VerifiedCopyBytes = 10 * 1024 * 1024 + 100;
    sysconfig::WriteUninstallEntry(setup);

    ExpectText(Value(L"DisplayName"), product.Name() + L" 2.1", "DisplayName");
    ExpectText(Value(L"DisplayVersion"), L"2.1", "DisplayVersion");
    ExpectText(Value(L"UninstallString"),
               L"C:\\Program Files\\Test App\\KWBun.exe C:\\Program Files\\Test App\\KWBun.dat", "UninstallString");
    ExpectText(Value(L"DisplayIcon"), L"C:\\Program Files\\Test App\\app.exe,0", "DisplayIcon");
    ExpectText(Value(L"Publisher"), L"Test Publisher", "Publisher");
    ExpectText(Value(L"URLInfoAbout"), L"https://example.test/", "URLInfoAbout");
    ExpectText(Value(L"HelpLink"), L"https://example.test/support", "HelpLink");
    ExpectNumber(Value(L"NoModify"), 1, "NoModify");
    ExpectNumber(Value(L"NoRepair"), 1, "NoRepair");
    ExpectNumber(Value(L"EstimatedSize"), 10240, "EstimatedSize");
    ExpectText(Value(L"InstallLocation"), L"C:\\Program Files\\Test App\\", "InstallLocation");
    ExpectNumber(Value(L"KWBSetupInstallMode"), 101, "KWBSetupInstallMode");
    ExpectText(Value(L"KWBSetupInstallUser"), L"PC\\admin", "KWBSetupInstallUser");
    ExpectText(Value(L"KWBSetupInstallLOUser"), L"PC\\bob", "KWBSetupInstallLOUser");
    EXPECT_EQ(setup.Items.UninstallRegistryStatements, (Lines{kEarlier, DeleteStatement()}));
}

// With no uninstaller file name, no key is made and the statement list is left as it was.
TEST_F(UninstallEntry, WithoutAnUninstallerNothingIsWritten) {
    run.UninstallerFileName.clear();
    sysconfig::WriteUninstallEntry(setup);
    EXPECT_FALSE(testing_support::KeyStored(HKEY_CURRENT_USER, KeyPath(), KEY_WOW64_32KEY));
    EXPECT_EQ(setup.Items.UninstallRegistryStatements, (Lines{kEarlier}));
}

// KWBSetupInstallLOUser is still found, which shows that skipping the optional values did not cut
// the write short.
TEST_F(UninstallEntry, OptionalValuesAreLeftOutWhenNotSet) {
    setup.Files.VerifiedCopyBytes = 0;
    sysconfig::WriteUninstallEntry(setup);
    for (const wchar_t* name : {L"DisplayIcon", L"Publisher", L"URLInfoAbout", L"HelpLink", L"EstimatedSize"})
        EXPECT_FALSE(Value(name).Found) << testing::PrintToString(std::wstring(name));
    EXPECT_TRUE(Value(L"KWBSetupInstallLOUser").Found);
}

// From these cases: http or https and www are accepted in any letter case, and ftp or plain text
// are not. An empty support URL lets HelpLink fall back to the publisher URL. A support URL that
// is set but invalid gives no HelpLink, and it does not fall back.
TEST_F(UninstallEntry, WebAddressesMustBeginWithHttpOrWww) {
    struct Case {
        const char* what;
        std::wstring publisherUrl;
        std::wstring supportUrl;
        std::optional<std::wstring> about;
        std::optional<std::wstring> help;
    } cases[] = {
        {"both set", L"http://a.test", L"http://b.test", L"http://a.test", L"http://b.test"},
        {"support empty: help from publisher", L"HTTPS://a.test", L"", L"HTTPS://a.test", L"HTTPS://a.test"},
        {"publisher without a scheme", L"a.test", L"", std::nullopt, std::nullopt},
        {"support with www only", L"ftp://a.test", L"www.b.test", std::nullopt, L"www.b.test"},
        {"lower-case www", L"www.a.test", L"Help me", L"www.a.test", std::nullopt},
        {"neither set", L"", L"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so each case's key is removed before the next case runs. The
        // version is left unset, so the key is just the name.
        ScratchProduct own;
        TestSetup local;
        auto& r = local.Setup.Run;
        r.ScopeRoot = platform::Hive::CurrentUser;
        r.UninstallerFileName = L"KWBun.exe";
        local.Setup.Settings.Name = own.Name();
        local.Setup.Items.PublisherUrl = c.publisherUrl;
        local.Setup.Items.SupportUrl = c.supportUrl;
        sysconfig::WriteUninstallEntry(local.Setup);
        const std::wstring key = std::wstring(kUninstallKey) + L"\\" + own.Name();
        const auto about = ReadStored(HKEY_CURRENT_USER, key, L"URLInfoAbout", KEY_WOW64_32KEY);
        const auto help = ReadStored(HKEY_CURRENT_USER, key, L"HelpLink", KEY_WOW64_32KEY);
        EXPECT_EQ(about.Found, c.about.has_value()) << c.what;
        EXPECT_EQ(help.Found, c.help.has_value()) << c.what;
        if (c.about) {
            EXPECT_EQ(about.Text, *c.about) << c.what;
        }
        if (c.help) {
            EXPECT_EQ(help.Text, *c.help) << c.what;
        }
    }
}

// Worked values: 512 bytes is 0.5 KB and goes to 0. 1536 bytes is 1.5 KB and goes to 2. 2560 bytes
// is 2.5 KB and goes to 2. 513 bytes goes to 1. Negative sizes give 0. 2^50 bytes is 2^40 KB,
// which saturates at 0xFFFFFFFF.
TEST(EstimatedSizeKilobytes, RoundsTheKilobytesHalfToEven) {
    struct Case {
        std::int64_t bytes;
        std::uint32_t kilobytes;
    } cases[] = {
        {0, 0},
        {-5, 0},
        {100, 0},
        {511, 0},
        {512, 0},
        {513, 1},
        {1024, 1},
        {1536, 2},
        {2560, 2},
        {2561, 3},
        {10 * 1048576, 10240},
        {std::int64_t{1} << 50, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) EXPECT_EQ(sysconfig::EstimatedSizeKilobytes(c.bytes), c.kilobytes) << c.bytes;
}

// 300 bytes is under half a kilobyte, so nothing is written. The second write to the same key
// shows that a later, larger size does add the value.
TEST_F(UninstallEntry, SmallInstallWritesNoEstimatedSize) {
    setup.Files.VerifiedCopyBytes = 300;  // rounds to 0 KB
    sysconfig::WriteUninstallEntry(setup);
    EXPECT_FALSE(Value(L"EstimatedSize").Found);
    setup.Files.VerifiedCopyBytes = 1536;
    sysconfig::WriteUninstallEntry(setup);
    ExpectNumber(Value(L"EstimatedSize"), 2, "EstimatedSize");
}

// The DisplayName is OldDisplayName + " - Update: " + name + version, and no DisplayVersion is
// written. The key is still the product name plus the version, as KeyPath shows.
TEST_F(UninstallEntry, PatchGetsItsOwnEntryNamedAfterTheProductItUpdatesWithoutAVersion) {
    run.RunMode = run::InstallType::Patch;
    run.DefinedType = run::InstallType::Patch;
    run.OldDisplayName = L"Test App 2.0";
    setup.Settings.Version = L" 2.1.1";
    sysconfig::WriteUninstallEntry(setup);
    ExpectText(Value(L"DisplayName"), L"Test App 2.0 - Update: " + product.Name() + L" 2.1.1", "DisplayName");
    EXPECT_FALSE(Value(L"DisplayVersion").Found);
    EXPECT_TRUE(Value(L"UninstallString").Found);
    EXPECT_EQ(setup.Items.UninstallRegistryStatements, (Lines{kEarlier, DeleteStatement()}));
}

// Only a run whose RunMode and DefinedType are both Patch is treated as a patch. Otherwise the
// ordinary name and version are written.
TEST_F(UninstallEntry, OnlyAPatchRunOfAPatchDefinitionIsAPatch) {
    run.RunMode = run::InstallType::Patch;
    run.DefinedType = run::InstallType::ApplicationWithUpgradeSupport;
    run.OldDisplayName = L"Test App 2.0";
    sysconfig::WriteUninstallEntry(setup);
    ExpectText(Value(L"DisplayName"), product.Name() + L" 2.1", "DisplayName");
    ExpectText(Value(L"DisplayVersion"), L"2.1", "DisplayVersion");
}

// With no version, the DisplayName is the bare name and DisplayVersion is stored as an empty
// string. Text with two percent signs becomes REG_EXPAND_SZ, while one percent sign stays REG_SZ.
TEST_F(UninstallEntry, ProductWithoutVersionAndTextsWithTwoPercentSigns) {
    setup.Settings.Version.clear();
    setup.Settings.ArpIcon = L"%ProgramFiles%\\Test App\\app.ico";
    setup.Items.Publisher = L"100% Software";
    sysconfig::WriteUninstallEntry(setup);
    const auto icon = Value(L"DisplayIcon");
    EXPECT_EQ(icon.Type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(icon.Text, L"%ProgramFiles%\\Test App\\app.ico");
    EXPECT_EQ(Value(L"Publisher").Type, static_cast<DWORD>(REG_SZ));
    ExpectText(Value(L"DisplayName"), product.Name(), "DisplayName");
    ExpectText(Value(L"DisplayVersion"), L"", "DisplayVersion");
    EXPECT_EQ(setup.Items.UninstallRegistryStatements.back(), DeleteStatement());
}

// The first write creates the intermediate key, so both keys are recorded, parent first. The full
// key's statement is recorded even when that key already exists.
TEST_F(UninstallEntry, ANameWithABackslashRecordsEveryKeyItMadeSoNoEmptyParentStays) {
    const std::wstring prefix =
        L"DELETEKEY:HKEY_CURRENT_USER\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\";
    const std::wstring parent = product.Name(), full = product.Name() + L"\\Tools 2.1";
    setup.Settings.Name = product.Name() + L"\\Tools";
    sysconfig::WriteUninstallEntry(setup);
    EXPECT_EQ(
        ReadStored(HKEY_CURRENT_USER, std::wstring(kUninstallKey) + L"\\" + full, L"DisplayName", KEY_WOW64_32KEY).Text,
        product.Name() + L"\\Tools 2.1");
    EXPECT_EQ(setup.Items.UninstallRegistryStatements, (Lines{kEarlier, prefix + parent, prefix + full}));

    // A parent that was there before (another product's entry) is not this install's to remove.
    setup.Items.UninstallRegistryStatements = {kEarlier};
    sysconfig::WriteUninstallEntry(setup);
    EXPECT_EQ(setup.Items.UninstallRegistryStatements, (Lines{kEarlier, prefix + full}));
}

// The same product and version map to one key, so the second write replaces InstallLocation.
TEST_F(UninstallEntry, SecondInstallIntoAnotherFolderOverwritesTheSameKey) {
    sysconfig::WriteUninstallEntry(setup);
    run.ProgramFolder = L"D:\\Elsewhere";
    sysconfig::WriteUninstallEntry(setup);
    ExpectText(Value(L"InstallLocation"), L"D:\\Elsewhere\\", "InstallLocation");
}

// The swapped registry places machine-hive writes under a scratch key in the user hive, and Moved
// gives the matching path. The user-hive entry is absent, while the recorded statement still names
// HKEY_LOCAL_MACHINE.
TEST_F(UninstallEntry, MachineWideInstallWritesBelowTheMachineHive) {
    testing_support::ScratchRegistryKey scratch;
    testing_support::MachineHiveInScratch machine(scratch.Path());
    platform::PlatformSwap<platform::Registry> swap{setup.Platform.registry, machine};
    run.InstallScope = run::InstallScope::Machine;
    run.ScopeRoot = platform::Hive::LocalMachine;
    sysconfig::WriteUninstallEntry(setup);
    const auto name = ReadStored(HKEY_CURRENT_USER, machine.Moved(KeyPath()), L"DisplayName", KEY_WOW64_32KEY);
    EXPECT_EQ(name.Text, product.Name() + L" 2.1");
    EXPECT_FALSE(Value(L"DisplayName").Found);
    EXPECT_EQ(
        setup.Items.UninstallRegistryStatements,
        (Lines{kEarlier, L"DELETEKEY:HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\" +
                             product.Name() + L" 2.1"}));
}

// The real registry, refusing one value.
class RefusingRegistry : public platform::Registry {
public:
    explicit RefusingRegistry(std::wstring refused) : refused_(std::move(refused)) {}
    platform::Status WriteValue(platform::KeyHandle key, const std::wstring& name,
                                const platform::RawValue& value) override {
        // Returns 5 for the refused name without writing it. Every other value goes on to the real
        // registry.
        if (name == refused_) return 5;
        return platform::Registry::WriteValue(key, name, value);
    }

private:
    std::wstring refused_;
};

// When the final value fails, the values written before it stay, but no delete statement is
// recorded.
TEST_F(UninstallEntry, FailedLastWriteLeavesTheEntryToTheUninstaller) {
    RefusingRegistry registry(L"KWBSetupInstallLOUser");
    platform::PlatformSwap<platform::Registry> swap{setup.Platform.registry, registry};
    sysconfig::WriteUninstallEntry(setup);
    EXPECT_TRUE(Value(L"KWBSetupInstallUser").Found);
    EXPECT_FALSE(Value(L"KWBSetupInstallLOUser").Found);
    EXPECT_EQ(setup.Items.UninstallRegistryStatements, (Lines{kEarlier}));
}

// A failed DisplayName write does not stop the later values, and the delete statement is still
// recorded.
TEST_F(UninstallEntry, FailedEarlierWriteDoesNotStopTheRest) {
    RefusingRegistry registry(L"DisplayName");
    platform::PlatformSwap<platform::Registry> swap{setup.Platform.registry, registry};
    sysconfig::WriteUninstallEntry(setup);
    EXPECT_FALSE(Value(L"DisplayName").Found);
    EXPECT_TRUE(Value(L"KWBSetupInstallLOUser").Found);
    EXPECT_EQ(setup.Items.UninstallRegistryStatements, (Lines{kEarlier, DeleteStatement()}));
}

}  // namespace
