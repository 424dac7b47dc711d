// File associations as registry statements: the refusals, the open command, the six statements in order
// under the root the account's rights choose.
#include "sysconfig/file_associations.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using sysconfig::AssociationRefused;
using sysconfig::OpenCommand;

// Each row pairs an extension with whether AssociationRefused must turn it down. The rows show
// that case is ignored (".Dll", ".COM") and that extensions which only begin or end like a program
// type (".combo", ".xexe") are refused too. An entry carrying the <DISABLEDBYUSER> marker is
// refused, while a two-part extension such as ".tar.gz" is accepted.
TEST(FileAssociations, ProgramTypesAndDeclinedChoicesAreRefused) {
    struct Case {
        const wchar_t* Extension;
        bool Refused;
    } cases[] = {{L".abc", false},   {L".exe", true},   {L".Dll", true},  {L".COM", true},
                 {L".chm", true},    {L".combo", true}, {L".xexe", true}, {L".abc <DISABLEDBYUSER>", true},
                 {L".tar.gz", false}};
    for (const Case& c : cases) EXPECT_EQ(AssociationRefused(c.Extension), c.Refused) << c.Extension;
}

// A path without spaces passed with false stays bare, and one with spaces passed with true is
// quoted. A line that already holds its own "%1" comes back unchanged, and an already quoted path
// is not quoted twice. In every row without "%1", the quoted file placeholder is appended.
TEST(FileAssociations, OpenCommandQuotesTheFileAndAProgramThatIsOnePath) {
    EXPECT_EQ(OpenCommand(L"C:\\App\\app.exe", false), L"C:\\App\\app.exe \"%1\"");
    EXPECT_EQ(OpenCommand(L"C:\\My Apps\\app.exe", true), L"\"C:\\My Apps\\app.exe\" \"%1\"");
    EXPECT_EQ(OpenCommand(L"C:\\App\\app.exe /open \"%1\"", true), L"C:\\App\\app.exe /open \"%1\"");
    EXPECT_EQ(OpenCommand(L"\"C:\\My Apps\\app.exe\"", true), L"\"C:\\My Apps\\app.exe\" \"%1\"");
}

// Runs once as an administrator and once not, because the root switches between HKEY_CLASSES_ROOT
// and the user's SOFTWARE\CLASSES key.
TEST(FileAssociations, SixStatementsPerAcceptedItemUnderTheRightRoot) {
    for (const bool admin : {true, false}) {
        testing_support::TestSetup t;
        auto& setup = t.Setup;
        setup.Run.IsAdmin = admin;
        setup.Run.ProgramFolder = t.Scratch.Path();
        // A statement present before the call proves the association statements are appended after
        // existing ones rather than replacing the list.
        setup.Items.SetValues.push_back({L"HKEY_CURRENT_USER\\Software\\Own", L"", L"x"});
        // The .exe item is refused, so three items are accepted. Each accepted item adds three
        // keys and three values: 3×3 = 9 keys, and 3×3 + 1 = 10 values including the statement
        // added above.
        setup.Items.FileAssociations = {{L".abc", L"<PROGRAMFOLDER>\\My App.exe", L"<PROGRAMFOLDER>\\icon.ico", true},
                                        {L".exe", L"x.exe", L"x.exe", false},
                                        {L".tar.gz", L"C:\\Tools\\unpack.exe /x %1", L"C:\\Tools\\unpack.exe", false},
                                        // A program with arguments that end in another program's name.
                                        {L".cmp", L"C:\\Tools\\cmp.exe /base C:\\Ref\\base.exe", L"", false}};
        sysconfig::AddFileAssociationStatements(setup);
        const std::wstring root = admin ? L"HKEY_CLASSES_ROOT\\" : L"HKEY_CURRENT_USER\\SOFTWARE\\CLASSES\\";
        const auto& keys = setup.Items.CreateKeys;
        const auto& values = setup.Items.SetValues;
        ASSERT_EQ(keys.size(), 9u);
        ASSERT_EQ(values.size(), 10u);  // the definition's own statement first
        EXPECT_EQ(values[0].Key, L"HKEY_CURRENT_USER\\Software\\Own");
        EXPECT_EQ(keys[0].Key, root + L".abc");
        // The class name is "file" plus the extension without its dot: ".abc" gives "fileabc" and
        // ".tar.gz" gives "filetar.gz".
        EXPECT_EQ(keys[1].Key, root + L"fileabc\\shell\\open\\command");
        EXPECT_EQ(keys[2].Key, root + L"fileabc\\DefaultIcon");
        EXPECT_EQ(values[1].Data, L"fileabc");
        EXPECT_EQ(values[2].Data, L"\"<PROGRAMFOLDER>\\My App.exe\" \"%1\"");
        EXPECT_EQ(values[3].Data, L"<PROGRAMFOLDER>\\icon.ico");
        EXPECT_EQ(values[3].Statement, root + L"fileabc\\DefaultIcon<VALUE><TO><PROGRAMFOLDER>\\icon.ico");
        EXPECT_EQ(keys[3].Key, root + L".tar.gz");
        EXPECT_EQ(values[4].Data, L"filetar.gz");
        // This line already contains %1, so it is kept exactly as written, unquoted.
        EXPECT_EQ(values[5].Data, L"C:\\Tools\\unpack.exe /x %1");
        // values[8] is the command value of the third accepted item, the .cmp one (its values are
        // indices 7 to 9). Its program is not quoted even though the line ends in another ".exe"
        // name, and "%1" is appended because the line had none.
        EXPECT_EQ(values[8].Data, L"C:\\Tools\\cmp.exe /base C:\\Ref\\base.exe \"%1\"");
        // Starts at 1 to skip the statement that was added before the call.
        for (size_t i = 1; i < values.size(); ++i) {
            EXPECT_EQ(values[i].DataType, L"STRING");
            EXPECT_TRUE(values[i].ValueName.empty());
        }
    }
}

}  // namespace
