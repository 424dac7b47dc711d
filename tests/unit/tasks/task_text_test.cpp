// Reading task definition texts into their records: symbolic names, lists, conversions that fail the whole
// text, "CURRENT USER", time expressions against a fixed moment, and password masking.
#include "tasks/task_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tasks::ReadTaskDefinition;
using tasks::ResolveTaskTime;
using tasks::TaskReadContext;
using tasks::TaskRecords;

const platform::LocalTime kNow{2026, 12, 13, 10, 20, 30};
const TaskReadContext kContext{kNow, L"HOST\\someone"};

TaskRecords Read(const std::wstring& text, const std::wstring& type = L"CREATE", bool expectRead = true) {
    TaskRecords records;
    EXPECT_EQ(ReadTaskDefinition(text, type, L':', kContext, records), expectRead) << text;
    return records;
}

TEST(TaskText, SymbolicNamesListsAndTranslationOfEveryKey) {
    const TaskRecords r = Read(
        L"TaskName:\"Nightly\"\r\nTaskDesc:Cleans up, then reports, then sleeps\r\nTriggerType:TASK_TRIGGER_WEEKLY\r\n"
        L"TriggerDaysOfWeek:MONDAY, "
        L"FRIDAY\r\nTriggerDaysOfMonth:DAY_1,DAY_31\r\nTriggerMonthsOfYear:JANUARY,DECEMBER\r\n"
        L"LogonType:TASK_LOGON_INTERACTIVE_TOKEN\r\nPriority:THREAD_PRIORITY_BELOW_NORMAL\r\nHidden:True\r\n"
        L"RunElevated:1\r\nMultipleInstances:0\r\nActionEXE:\"C:\\Apps\\tool.exe\"\r\nUnknownKey:whatever\r\n"
        L"NoSeparatorHere\r\nTaskAuthor:   \r\n");
    const auto& c = r.Create;
    EXPECT_EQ(c.TaskName, L"Nightly");
    EXPECT_EQ(c.TaskDesc, L"Cleans up, then reports, then sleeps");
    EXPECT_EQ(c.TriggerType, 3);
    EXPECT_EQ(c.TriggerDaysOfWeek, 34);
    EXPECT_EQ(c.TriggerDaysOfMonth, 1 + 1073741824);
    EXPECT_EQ(c.TriggerMonthsOfYear, 1 + 2048);
    EXPECT_EQ(c.LogonType, 3);
    EXPECT_EQ(c.Priority, 7);
    EXPECT_TRUE(c.Hidden);
    EXPECT_TRUE(c.RunElevated);
    EXPECT_EQ(c.MultipleInstances, 0);
    EXPECT_EQ(c.ActionExe, L"C:\\Apps\\tool.exe");
    EXPECT_EQ(c.TaskAuthor, L"");  // a blank value is skipped

    // Names are translated for every key, even a task's name.
    EXPECT_EQ(Read(L"TaskName:MONDAY\r\n").Create.TaskName, L"2");
}

TEST(TaskText, DefaultsOfTheThreeRecords) {
    const TaskRecords created = Read(L"");
    EXPECT_EQ(created.Create.MultipleInstances, 2);
    EXPECT_EQ(created.Create.TriggerType, -1);
    const TaskRecords deleted = Read(L"TaskName:Old\r\n", L"DELETE");
    EXPECT_EQ(deleted.Delete.TaskName, L"Old");
    EXPECT_EQ(deleted.Delete.TaskFolder, L"\\");
    EXPECT_FALSE(deleted.Delete.NoStop);
    const TaskRecords run = Read(L"TaskName:Now\r\nExtraFlags:TASK_RUN_AS_SELF,TASK_RUN_USER_SID\r\n", L"RUN");
    EXPECT_EQ(run.Run.TaskFolder, L"\\");
    EXPECT_EQ(run.Run.SessionId, -99);
    EXPECT_EQ(run.Run.ExtraFlags, 9);
    // The uninstall-time kinds read like their install-time ones.
    EXPECT_EQ(Read(L"TaskName:Later\r\nNoStop:1\r\n", L"UNINSTALLDELETE").Delete.NoStop, true);
}

TEST(TaskText, ValuesThatDoNotConvertFailTheWholeText) {
    const struct {
        const wchar_t* Text;
        const wchar_t* Type;
    } cases[] = {
        {L"Hidden:maybe\r\n", L"CREATE"},
        {L"Priority:high\r\n", L"CREATE"},
        {L"TriggerDaysInterval:70000\r\n", L"CREATE"},  // beyond a 16-bit number
        {L"NoStop:perhaps\r\n", L"DELETE"},
        {L"SessionId:console\r\n", L"RUN"},
        {L"TaskName:x\r\n", L"REBUILD"},  // no such item type
    };
    for (const auto& c : cases) Read(c.Text, c.Type, false);
}

TEST(TaskText, CurrentUserIsTheAccountTheEngineActsFor) {
    const TaskRecords r = Read(L"UserId:  current USER \r\nTriggerUserId:Current User\r\nGroupId:\"Users\"\r\n");
    EXPECT_EQ(r.Create.UserId, L"HOST\\someone");
    EXPECT_EQ(r.Create.TriggerUserId, L"HOST\\someone");
    EXPECT_EQ(r.Create.GroupId, L"Users");
}

TEST(TaskText, TimeExpressionsAgainstAFixedMoment) {
    const struct {
        const wchar_t* Expression;
        const wchar_t* Resolved;
    } cases[] = {
        {L"NOW+7TNOW", L"2026-12-20T10:20:30"},
        {L"NOW+20TNOW", L"2027-01-02T10:20:30"},  // over the year's end
        {L"T03:00:00", L"2026-12-14T03:00:00"},   // passed today: tomorrow
        {L"T23:00:00", L"2026-12-13T23:00:00"},   // still ahead today
        {L"NOWTNOW+30", L"2026-12-13T10:50:30"},
        {L"NOWTNOW+900", L"2026-12-14T01:20:30"},            // past midnight
        {L"T10:00:00-05:00", L"2026-12-14T10:00:00-05:00"},  // an offset: tomorrow
        {L"2027-01-05T08:00:00+01:00", L"2027-01-05T08:00:00+01:00"},
        {L"2027-01-05T08:00:00T99", L"2027-01-05T08:00:00"},  // a second T and what follows are ignored
        {L"09:15:00", L"2026-12-13T09:15:00"},                // no date part: today
        {L"now+1t", L"2026-12-14T10:20:30"},
        {L"T3:00", L"2026-12-14T03:00:00"},  // hours, minutes and seconds of two digits each
        {L"2027-01-05T8:5+01:00", L"2027-01-05T08:05:00+01:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(ResolveTaskTime(c.Expression, kNow), c.Resolved) << c.Expression;
    EXPECT_EQ(Read(L"TriggerStartTime:NOW+7TNOW\r\n").Create.TriggerStartTime, L"2026-12-20T10:20:30");
}

TEST(TaskText, PasswordsAreMaskedWhereverTheTextIsShown) {
    EXPECT_EQ(tasks::MaskTaskPasswords(L"TaskName:A\r\nPW:secret\r\n pw : other\r\nPWX:kept\r\n"),
              L"TaskName:A\r\nPW:********\r\n pw :********\r\nPWX:kept\r\n");
    EXPECT_EQ(Read(L"PW:secret\r\n").Create.Pw, L"secret");  // the record itself still has it to register with
}

}  // namespace
