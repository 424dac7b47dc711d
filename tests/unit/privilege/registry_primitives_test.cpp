// The registry primitives against Wine's real registry, in scratch keys, in both views.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

#include "privilege/privilege.h"
#include "privilege_fakes.h"
#include "test_support.h"

namespace {

using namespace std::string_literals;
using platform::Hive;
using privilege::RegistryData;
using testing_support::KeyStored;
using testing_support::ReadStored;
using testing_support::ScratchRegistryKey;
using testing_support::TestSetup;

constexpr run::RegistryViewState kView32 = run::kRegistryView32;
constexpr run::RegistryViewState kView64 = run::kRegistryView64;

// The parameter is 32 or 64. SetUp picks the run's registry view, plus the matching WOW64 flag
// that the direct reads and writes use to look at the same view.
struct Primitives : ::testing::TestWithParam<int> {
    ScratchRegistryKey scratch;
    TestSetup t;
    run::RunState& run = t.Setup.Run;
    // This default is overwritten in SetUp before any test body runs.
    REGSAM flag = KEY_WOW64_64KEY;

    void SetUp() override {
        run.RegistryView = GetParam() == 64 ? kView64 : kView32;
        flag = GetParam() == 64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    }
    // Writes raw data through the Windows API below the scratch key, in the parameter's view. This
    // bypasses the primitives so that reads can be given types and contents the primitives never
    // write.
    void Store(const std::wstring& name, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, scratch.Path().c_str(), 0, KEY_SET_VALUE | flag, &key), 0);
        RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
    }
};

// Text holding %SystemRoot% is stored as REG_EXPAND_SZ, while text with a lone % or empty text
// stays REG_SZ, and numbers are stored as REG_DWORD. Reading back gives the same kind and the text
// unexpanded. The empty name addresses the key's default value.
TEST_P(Primitives, ValuesAreWrittenAsTheirKindAndReadBackUnexpanded) {
    struct Case {
        const wchar_t* name;
        RegistryData data;
        DWORD storedType;
    } cases[] = {
        {L"Plain", RegistryData::OfText(L"C:\\Program Files\\App"), REG_SZ},
        {L"", RegistryData::OfText(L"the default value"), REG_SZ},
        {L"OnePercent", RegistryData::OfText(L"100% done"), REG_SZ},
        {L"Reference", RegistryData::OfText(L"%SystemRoot%\\App"), REG_EXPAND_SZ},
        {L"Empty", RegistryData::OfText(L""), REG_SZ},
        {L"Number", RegistryData::OfNumber(0xFFFFFFFEu), REG_DWORD},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(privilege::SetRegistryValue(t.Setup, Hive::CurrentUser, scratch.Path(), c.name, c.data), 0u)
            << c.name;
        const auto stored = ReadStored(HKEY_CURRENT_USER, scratch.Path(), c.name, flag);
        EXPECT_EQ(stored.Type, c.storedType) << c.name;
        RegistryData back;
        ASSERT_TRUE(privilege::ReadRegistryValue(t.Setup, Hive::CurrentUser, scratch.Path(), c.name, back)) << c.name;
        EXPECT_EQ(back.Type, c.data.Type) << c.name;
        EXPECT_EQ(back.Text, c.data.Text) << c.name;
        EXPECT_EQ(back.Number, c.data.Number) << c.name;
    }
}

// A REG_SZ with an embedded NUL is read up to the first NUL. Multi-string, binary and qword values
// make the read return false with status 0 and Kind::Other. A missing value gives
// ERROR_FILE_NOT_FOUND and Kind::Absent.
TEST_P(Primitives, OnlyTextAndDwordValuesAreRead) {
    const std::wstring withNul = L"first\0second"s;
    // The string has 12 chars including the embedded NUL; adding the terminator gives 13 wchar_t,
    // or 26 bytes.
    Store(L"WithNul", REG_SZ, withNul.c_str(), static_cast<DWORD>((withNul.size() + 1) * sizeof(wchar_t)));
    // The array holds a, NUL, b, NUL plus the implicit terminator: 5 wchar_t, or 10 bytes, ending
    // in a double NUL.
    const wchar_t multi[] = L"a\0b\0";
    Store(L"Multi", REG_MULTI_SZ, multi, sizeof multi);
    const unsigned char binary[] = {1, 2, 3, 4};
    Store(L"Binary", REG_BINARY, binary, sizeof binary);
    const unsigned long long wide = 5;
    Store(L"Qword", REG_QWORD, &wide, sizeof wide);

    RegistryData data;
    ASSERT_TRUE(privilege::ReadRegistryValue(t.Setup, Hive::CurrentUser, scratch.Path(), L"WithNul", data));
    EXPECT_EQ(data.Text, L"first");
    for (const wchar_t* name : {L"Multi", L"Binary", L"Qword"}) {
        EXPECT_FALSE(privilege::ReadRegistryValue(t.Setup, Hive::CurrentUser, scratch.Path(), name, data)) << name;
        EXPECT_EQ(privilege::ReadRegistryValueStatus(t.Setup, Hive::CurrentUser, scratch.Path(), name, data), 0u);
        EXPECT_EQ(data.Type, RegistryData::Kind::Other) << name;
    }
    EXPECT_EQ(privilege::ReadRegistryValueStatus(t.Setup, Hive::CurrentUser, scratch.Path(), L"Missing", data),
              static_cast<platform::Status>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(data.Type, RegistryData::Kind::Absent);
}

// The set fails with ERROR_FILE_NOT_FOUND and leaves no key behind in the view under test.
TEST_P(Primitives, SettingAValueNeverCreatesItsKey) {
    const std::wstring missing = scratch / L"NotCreated";
    EXPECT_EQ(privilege::SetRegistryValue(t.Setup, Hive::CurrentUser, missing, L"x", RegistryData::OfNumber(1)),
              static_cast<platform::Status>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(KeyStored(HKEY_CURRENT_USER, missing, flag));
}

// Creating A\B\C creates every level. Deleting A while it has subkeys fails and leaves the tree
// intact. Deleting C, with a trailing backslash, removes only C, and deleting it again gives
// ERROR_FILE_NOT_FOUND.
TEST_P(Primitives, KeysComeWithEveryLevelAndGoOnlyWithoutSubkeys) {
    const std::wstring top = scratch / L"A";
    const std::wstring deep = scratch / L"A\\B\\C";
    ASSERT_EQ(privilege::CreateRegistryKey(t.Setup, Hive::CurrentUser, deep), 0u);
    EXPECT_TRUE(privilege::RegistryKeyExists(t.Setup, Hive::CurrentUser, deep));

    EXPECT_NE(privilege::DeleteRegistryKey(t.Setup, Hive::CurrentUser, top), 0u);
    EXPECT_TRUE(KeyStored(HKEY_CURRENT_USER, deep, flag));

    EXPECT_EQ(privilege::DeleteRegistryKey(t.Setup, Hive::CurrentUser, deep + L"\\"), 0u);
    EXPECT_FALSE(privilege::RegistryKeyExists(t.Setup, Hive::CurrentUser, deep));
    EXPECT_TRUE(privilege::RegistryKeyExists(t.Setup, Hive::CurrentUser, scratch / L"A\\B"));
    EXPECT_EQ(privilege::DeleteRegistryKey(t.Setup, Hive::CurrentUser, deep),
              static_cast<platform::Status>(ERROR_FILE_NOT_FOUND));
}

TEST_P(Primitives, ValuesAreDeleted) {
    ASSERT_EQ(
        privilege::SetRegistryValue(t.Setup, Hive::CurrentUser, scratch.Path(), L"Gone", RegistryData::OfText(L"x")),
        0u);
    EXPECT_EQ(privilege::DeleteRegistryValue(t.Setup, Hive::CurrentUser, scratch.Path(), L"Gone"), 0u);
    EXPECT_FALSE(ReadStored(HKEY_CURRENT_USER, scratch.Path(), L"Gone", flag).Found);
    EXPECT_EQ(privilege::DeleteRegistryValue(t.Setup, Hive::CurrentUser, scratch.Path(), L"Gone"),
              static_cast<platform::Status>(ERROR_FILE_NOT_FOUND));
}

// The real registry, keeping count of the keys it has handed out and not yet been given back to close.
class CountingRegistry : public platform::Registry {
public:
    // Counts every key handed out, so a primitive can be shown to have opened at least one.
    int Handed = 0;
    // Rises on each key handed out and falls on each CloseKey, so 0 after a primitive means each
    // key it got was closed.
    int Open = 0;
    platform::Status OpenKeyHandle(const platform::KeyRoot& root, const std::wstring& path, platform::View view,
                                   std::uint32_t access, platform::OwnedKey& key) override {
        // The count is taken from the result of the base call, so an open that yields no key is
        // not counted.
        platform::Status rc = Registry::OpenKeyHandle(root, path, view, access, key);
        Count(key);
        return rc;
    }
    platform::Status CreateKeyHandle(const platform::KeyRoot& root, const std::wstring& path, platform::View view,
                                     std::uint32_t access, platform::OwnedKey& key) override {
        platform::Status rc = Registry::CreateKeyHandle(root, path, view, access, key);
        Count(key);
        return rc;
    }
    void CloseKey(platform::KeyHandle key) override {
        --Open;
        Registry::CloseKey(key);
    }

private:
    void Count(const platform::OwnedKey& key) {
        // An empty key has nothing to close later, so it is not counted.
        if (!key) return;
        ++Handed;
        ++Open;
    }
};

// Runs each primitive against the counting registry; each must open at least one key and leave
// none open. The cases depend on their order: create makes A\B, set writes v, the first delete
// removes v so the second deletes a missing value, and the last deletes A\B, which is checked
// after the loop.
TEST_P(Primitives, EveryKeyAPrimitiveOpensIsClosedWhenItEnds) {
    CountingRegistry registry;
    platform::PlatformSwap<platform::Registry> swap{t.Setup.Platform.registry, registry};
    run::Setup& setup = t.Setup;
    const std::wstring deep = scratch / L"A\\B";
    RegistryData data;
    struct Case {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"create", [&] { (void)privilege::CreateRegistryKey(setup, Hive::CurrentUser, deep); }},
        {"exists", [&] { (void)privilege::RegistryKeyExists(setup, Hive::CurrentUser, deep); }},
        {"set",
         [&] { (void)privilege::SetRegistryValue(setup, Hive::CurrentUser, deep, L"v", RegistryData::OfNumber(1)); }},
        {"read", [&] { (void)privilege::ReadRegistryValue(setup, Hive::CurrentUser, deep, L"v", data); }},
        {"read missing value",
         [&] { (void)privilege::ReadRegistryValue(setup, Hive::CurrentUser, deep, L"none", data); }},
        {"delete value", [&] { (void)privilege::DeleteRegistryValue(setup, Hive::CurrentUser, deep, L"v"); }},
        {"delete missing value", [&] { (void)privilege::DeleteRegistryValue(setup, Hive::CurrentUser, deep, L"v"); }},
        {"delete key below its parent", [&] { (void)privilege::DeleteRegistryKey(setup, Hive::CurrentUser, deep); }},
    };
    for (const auto& c : cases) {
        const int before = registry.Handed;
        c.run();
        EXPECT_GT(registry.Handed, before) << c.name;
        EXPECT_EQ(registry.Open, 0) << c.name;
    }
    EXPECT_FALSE(KeyStored(HKEY_CURRENT_USER, deep, flag));
}

// The suite is instantiated twice, named View32 and View64 after the parameter.
INSTANTIATE_TEST_SUITE_P(BothViews, Primitives, ::testing::Values(32, 64),
                         [](const auto& param) { return "View" + std::to_string(param.param); });

// HKEY_CURRENT_USER\Software is one key for both views, so only the machine hive shows which view a
// primitive used.
TEST(RegistryPrimitivesViews, EachViewReachesOnlyItsOwnMachineKeys) {
    // The scratch key lives in the machine hive; its destructor deletes it from both views.
    ScratchRegistryKey machine(HKEY_LOCAL_MACHINE);
    TestSetup t;
    const std::wstring key = machine / L"Viewed";
    // The same path is written in each view with a value naming that view's width, then read
    // directly through that view's flag.
    for (const auto& [view, flag, width] :
         {std::tuple{kView32, KEY_WOW64_32KEY, 32u}, std::tuple{kView64, KEY_WOW64_64KEY, 64u}}) {
        t.Setup.Run.RegistryView = view;
        ASSERT_EQ(privilege::CreateRegistryKey(t.Setup, Hive::LocalMachine, key), 0u);
        ASSERT_EQ(
            privilege::SetRegistryValue(t.Setup, Hive::LocalMachine, key, L"Width", RegistryData::OfNumber(width)), 0u);
        EXPECT_EQ(ReadStored(HKEY_LOCAL_MACHINE, key, L"Width", flag).Number, static_cast<DWORD>(width));
    }
    // Each view kept its own value; deleting in one leaves the other.
    t.Setup.Run.RegistryView = kView32;
    RegistryData data;
    // The 32-bit view still reads 32, so the 64-bit write went to a separate key, and deleting in
    // the 32-bit view leaves the 64-bit key in place.
    ASSERT_TRUE(privilege::ReadRegistryValue(t.Setup, Hive::LocalMachine, key, L"Width", data));
    EXPECT_EQ(data.Number, 32u);
    EXPECT_EQ(privilege::DeleteRegistryKey(t.Setup, Hive::LocalMachine, key), 0u);
    EXPECT_FALSE(KeyStored(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY));
    EXPECT_TRUE(KeyStored(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY));
}

}  // namespace
