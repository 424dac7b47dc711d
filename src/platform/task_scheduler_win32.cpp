/*
 * Implements the task scheduler group over the Task Scheduler 2.0 COM interfaces.
 * TaskScheduler::Connect creates and connects an ITaskService and wraps it in Win32Service, whose
 * methods look folders and tasks up by path on each call and return the HRESULT's bits as a
 * Status. Win32Service::NewTask hands out a Win32Draft around a fresh ITaskDefinition. The draft
 * remembers the trigger and action it created last, and Set routes each TaskProperty by its place
 * in the enum to the registration, principal, settings, trigger or action object. Register then
 * passes the draft's definition to a folder.
 */
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <taskschd.h>

#include "platform/com_ptr.h"
#include "platform/shell_links.h"
#include "platform/task_scheduler.h"

// The trigger and action kinds the system's header leaves out; their layouts follow the Task Scheduler's
// published interface definitions.
MIDL_INTERFACE("5038fc98-82ff-436d-8728-a512a57c9dc1")
KwbWeeklyTrigger : public ITrigger {
    virtual HRESULT STDMETHODCALLTYPE get_DaysOfWeek(short*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DaysOfWeek(short) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WeeksInterval(short*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_WeeksInterval(short) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RandomDelay(BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_RandomDelay(BSTR) = 0;
};
// Method order in each of these declarations must match the published interface exactly: calls go
// through the object's table of methods by position, so a missing or reordered entry would call
// the wrong method.
MIDL_INTERFACE("97c45ef1-6b02-4a1a-9c0e-1ebfba1500ac")
KwbMonthlyTrigger : public ITrigger {
    virtual HRESULT STDMETHODCALLTYPE get_DaysOfMonth(LONG*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DaysOfMonth(LONG) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MonthsOfYear(short*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MonthsOfYear(short) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RunOnLastDayOfMonth(VARIANT_BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_RunOnLastDayOfMonth(VARIANT_BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RandomDelay(BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_RandomDelay(BSTR) = 0;
};
// KwbMonthlyDowTrigger carries DaysOfWeek, WeeksOfMonth, MonthsOfYear and RunOnLastWeekOfMonth;
// PutTrigger tries it after KwbWeeklyTrigger or KwbMonthlyTrigger refuses.
MIDL_INTERFACE("77d025a3-90fa-43aa-b52e-cda5499b946a")
KwbMonthlyDowTrigger : public ITrigger {
    virtual HRESULT STDMETHODCALLTYPE get_DaysOfWeek(short*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DaysOfWeek(short) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WeeksOfMonth(short*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_WeeksOfMonth(short) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MonthsOfYear(short*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MonthsOfYear(short) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RunOnLastWeekOfMonth(VARIANT_BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_RunOnLastWeekOfMonth(VARIANT_BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RandomDelay(BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_RandomDelay(BSTR) = 0;
};
// KwbBootTrigger, KwbLogonTrigger and KwbSessionStateChangeTrigger are the three kinds
// TriggerDelay tries, in that order.
MIDL_INTERFACE("2a9c35da-d357-41f4-bbc1-207ac1b1f3cb")
KwbBootTrigger : public ITrigger {
    virtual HRESULT STDMETHODCALLTYPE get_Delay(BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Delay(BSTR) = 0;
};
MIDL_INTERFACE("72dade38-fae4-4b3e-baf4-5d009af02b1c")
KwbLogonTrigger : public ITrigger {
    virtual HRESULT STDMETHODCALLTYPE get_Delay(BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Delay(BSTR) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_UserId(BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_UserId(BSTR) = 0;
};
// StateChange is a LONG, so TriggerStateChange passes value.Number without narrowing it to a
// short.
MIDL_INTERFACE("754da71b-4385-4475-9dd9-598294fa3641")
KwbSessionStateChangeTrigger : public ITrigger {
    virtual HRESULT STDMETHODCALLTYPE get_Delay(BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Delay(BSTR) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_UserId(BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_UserId(BSTR) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_StateChange(LONG*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_StateChange(LONG) = 0;
};
// Title and MessageBody are the two action properties PutAction sets through this interface.
MIDL_INTERFACE("505e9e68-af89-46b8-a30f-56162a83d537")
KwbShowMessageAction : public IAction {
    virtual HRESULT STDMETHODCALLTYPE get_Title(BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Title(BSTR) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MessageBody(BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MessageBody(BSTR) = 0;
};
// Only the setters for Server, Subject, To, ReplyTo, From, Body and Attachments are called; the
// other entries are declared so that the later ones keep their positions.
MIDL_INTERFACE("10f62c64-7e16-4314-a0c2-0c3683f99d40")
KwbEmailAction : public IAction {
    virtual HRESULT STDMETHODCALLTYPE get_Server(BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Server(BSTR) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Subject(BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Subject(BSTR) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_To(BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_To(BSTR) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Cc(BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Cc(BSTR) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bcc(BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Bcc(BSTR) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ReplyTo(BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ReplyTo(BSTR) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_From(BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_From(BSTR) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HeaderFields(IUnknown**) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_HeaderFields(IUnknown*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Body(BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Body(BSTR) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Attachments(SAFEARRAY**) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Attachments(SAFEARRAY*) = 0;
};
// These bind each declared type to the same identifier as its MIDL_INTERFACE line, so
// __uuidof(Wanted) inside As can find it.
__CRT_UUID_DECL(KwbWeeklyTrigger, 0x5038fc98, 0x82ff, 0x436d, 0x87, 0x28, 0xa5, 0x12, 0xa5, 0x7c, 0x9d, 0xc1)
__CRT_UUID_DECL(KwbMonthlyTrigger, 0x97c45ef1, 0x6b02, 0x4a1a, 0x9c, 0x0e, 0x1e, 0xbf, 0xba, 0x15, 0x00, 0xac)
__CRT_UUID_DECL(KwbMonthlyDowTrigger, 0x77d025a3, 0x90fa, 0x43aa, 0xb5, 0x2e, 0xcd, 0xa5, 0x49, 0x9b, 0x94, 0x6a)
__CRT_UUID_DECL(KwbBootTrigger, 0x2a9c35da, 0xd357, 0x41f4, 0xbb, 0xc1, 0x20, 0x7a, 0xc1, 0xb1, 0xf3, 0xcb)
__CRT_UUID_DECL(KwbLogonTrigger, 0x72dade38, 0xfae4, 0x4b3e, 0xba, 0xf4, 0x5d, 0x00, 0x9a, 0xf0, 0x2b, 0x1c)
__CRT_UUID_DECL(KwbSessionStateChangeTrigger, 0x754da71b, 0x4385, 0x4475, 0x9d, 0xd9, 0x59, 0x82, 0x94, 0xfa, 0x36,
                0x41)
__CRT_UUID_DECL(KwbShowMessageAction, 0x505e9e68, 0xaf89, 0x46b8, 0xa3, 0x0f, 0x56, 0x16, 0x2a, 0x83, 0xd5, 0x37)
__CRT_UUID_DECL(KwbEmailAction, 0x10f62c64, 0x7e16, 0x4314, 0xa0, 0xc2, 0x0c, 0x36, 0x83, 0xf9, 0x9d, 0x40)

namespace platform {

namespace {

// Keeps the HRESULT's bits, so failures arrive as large values such as taskerror::NotFound,
// 0x80070002.
Status Code(HRESULT hr) { return static_cast<Status>(hr); }

// A BSTR owned for one call.
class Bstr {
public:
    // SysAllocStringLen copies by length, so embedded nulls survive; used as a temporary inside a
    // call, the string lives until the end of the full call expression.
    explicit Bstr(const std::wstring& text) : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    // SysFreeString accepts null, so no check is needed here.
    ~Bstr() { SysFreeString(text_); }
    // Copying is refused, so no string is ever freed twice.
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    // Hands out the owned pointer; the callee only reads it.
    operator BSTR() const { return text_; }

private:
    BSTR text_;
};

// A BSTR handed out by a call, freed at the end of the scope.
class ReturnedBstr {
public:
    ReturnedBstr() = default;
    ~ReturnedBstr() { SysFreeString(text_); }
    ReturnedBstr(const ReturnedBstr&) = delete;
    ReturnedBstr& operator=(const ReturnedBstr&) = delete;
    // Hands the slot to a getter; a text already there would be overwritten, so each object is
    // filled once.
    BSTR* Put() { return &text_; }
    // A null BSTR from the call reads as empty text; SysStringLen keeps any embedded nulls.
    std::wstring Text() const { return text_ ? std::wstring(text_, SysStringLen(text_)) : std::wstring(); }

private:
    BSTR text_ = nullptr;
};

// A VARIANT that holds a text, or nothing when the text is empty; cleared at the end of the scope.
class TextVariant {
public:
    // An empty text leaves the variant VT_EMPTY, which the scheduler calls read as no value; this
    // is how the security argument, an empty account or password and empty run parameters are
    // passed.
    explicit TextVariant(const std::wstring& text) {
        VariantInit(&value_);
        if (text.empty()) return;
        value_.vt = VT_BSTR;
        value_.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    }
    // VariantClear frees the BSTR when one was set and does nothing for VT_EMPTY.
    ~TextVariant() { VariantClear(&value_); }
    TextVariant(const TextVariant&) = delete;
    TextVariant& operator=(const TextVariant&) = delete;
    // Callers that pass it on by value hand over a plain struct copy whose string is still owned
    // and freed here.
    const VARIANT& Get() const { return value_; }

private:
    VARIANT value_;
};

// Any non-zero number is true: 2 and -1 both give VARIANT_TRUE.
VARIANT_BOOL Flag(const TaskValue& value) { return value.Number != 0 ? VARIANT_TRUE : VARIANT_FALSE; }

template <typename Wanted, typename From>
HRESULT As(From& from, ComPtr<Wanted>& wanted) {
    // A null source gives E_POINTER instead of a call through null, so callers test one HRESULT.
    if (!from) return E_POINTER;
    // An object that does not expose the interface fails here with its own answer; callers then
    // try the next kind or return that code.
    return from->QueryInterface(__uuidof(Wanted), wanted.PutVoid());
}

// Wraps one ITaskDefinition; trigger_ and action_ hold the items created last, which the trigger
// and action properties act on. Register reads every TaskDraft it is given as a Win32Draft.
class Win32Draft : public TaskDraft {
public:
    explicit Win32Draft(ComPtr<ITaskDefinition> definition) : definition_(std::move(definition)) {}
    ITaskDefinition* Definition() const { return definition_.Get(); }

    Status AddTrigger(std::int32_t type) override {
        // Dropped first, so a failed Create leaves no current trigger, and later trigger
        // properties get E_POINTER instead of changing the previous trigger.
        trigger_.Reset();
        ComPtr<ITriggerCollection> triggers;
        HRESULT hr = definition_->get_Triggers(triggers.Put());
        // The number is passed through unchecked, so the system decides which trigger types are
        // valid.
        if (SUCCEEDED(hr)) hr = triggers->Create(static_cast<TASK_TRIGGER_TYPE2>(type), trigger_.Put());
        return Code(hr);
    }
    Status AddAction(std::int32_t type) override {
        // Dropped first for the same reason as in AddTrigger: no earlier action stays current
        // after a failed Create.
        action_.Reset();
        ComPtr<IActionCollection> actions;
        HRESULT hr = definition_->get_Actions(actions.Put());
        if (SUCCEEDED(hr)) hr = actions->Create(static_cast<TASK_ACTION_TYPE>(type), action_.Put());
        return Code(hr);
    }
    Status Set(TaskProperty property, const TaskValue& value) override { return Code(Put(property, value)); }

private:
    HRESULT Put(TaskProperty property, const TaskValue& value);
    HRESULT PutRegistration(TaskProperty property, const TaskValue& value);
    HRESULT PutPrincipal(TaskProperty property, const TaskValue& value);
    HRESULT PutSettings(TaskProperty property, const TaskValue& value);
    HRESULT PutTrigger(TaskProperty property, const TaskValue& value);
    HRESULT PutAction(TaskProperty property, const TaskValue& value);

    ComPtr<ITaskDefinition> definition_;
    // The trigger created last; empty before the first AddTrigger or after a failed one.
    ComPtr<ITrigger> trigger_;
    // The action created last; empty before the first AddAction or after a failed one.
    ComPtr<IAction> action_;
};

// Routes by position in TaskProperty, naming only the last member of each group, so the groups
// must stay contiguous and in this order. For example, PrincipalUserId lies past Author but not
// past PrincipalRunLevel, so it goes to PutPrincipal; a property inserted at the wrong place would
// be sent to the wrong object.
HRESULT Win32Draft::Put(TaskProperty property, const TaskValue& value) {
    using P = TaskProperty;
    if (property <= P::Author) return PutRegistration(property, value);
    if (property <= P::PrincipalRunLevel) return PutPrincipal(property, value);
    if (property <= P::NetworkName) return PutSettings(property, value);
    if (property <= P::TriggerEnabled) return PutTrigger(property, value);
    // Everything after TriggerEnabled, from ExecPath to EmailAttachment, is an action property.
    return PutAction(property, value);
}

HRESULT Win32Draft::PutRegistration(TaskProperty property, const TaskValue& value) {
    ComPtr<IRegistrationInfo> info;
    // The registration info is fetched afresh for each call rather than kept.
    HRESULT hr = definition_->get_RegistrationInfo(info.Put());
    if (FAILED(hr)) return hr;
    Bstr text(value.Text);
    // Put sends only Description and Author here, so any other value is taken as Author.
    return property == TaskProperty::Description ? info->put_Description(text) : info->put_Author(text);
}

HRESULT Win32Draft::PutPrincipal(TaskProperty property, const TaskValue& value) {
    ComPtr<IPrincipal> principal;
    HRESULT hr = definition_->get_Principal(principal.Put());
    if (FAILED(hr)) return hr;
    // Built for every property, even the two numeric ones that do not read it.
    Bstr text(value.Text);
    switch (property) {
        case TaskProperty::PrincipalId: return principal->put_Id(text);
        case TaskProperty::PrincipalDisplayName: return principal->put_DisplayName(text);
        case TaskProperty::PrincipalGroupId: return principal->put_GroupId(text);
        case TaskProperty::PrincipalUserId: return principal->put_UserId(text);
        case TaskProperty::PrincipalLogonType:
            // The number is cast to TASK_LOGON_TYPE unchecked; its range is left to the system.
            return principal->put_LogonType(static_cast<TASK_LOGON_TYPE>(value.Number));
        // Only PrincipalRunLevel reaches the default.
        default: return principal->put_RunLevel(static_cast<TASK_RUNLEVEL_TYPE>(value.Number));
    }
}

HRESULT Win32Draft::PutSettings(TaskProperty property, const TaskValue& value) {
    using P = TaskProperty;
    ComPtr<ITaskSettings> settings;
    HRESULT hr = definition_->get_Settings(settings.Put());
    if (FAILED(hr)) return hr;
    Bstr text(value.Text);
    switch (property) {
        case P::Enabled: return settings->put_Enabled(Flag(value));
        case P::StartWhenAvailable: return settings->put_StartWhenAvailable(Flag(value));
        case P::AllowDemandStart: return settings->put_AllowDemandStart(Flag(value));
        case P::DeleteExpiredTaskAfter: return settings->put_DeleteExpiredTaskAfter(text);
        case P::ExecutionTimeLimit: return settings->put_ExecutionTimeLimit(text);
        case P::WakeToRun: return settings->put_WakeToRun(Flag(value));
        // Priority and RestartCount take the full 32-bit number.
        case P::Priority: return settings->put_Priority(value.Number);
        case P::DisallowStartIfOnBatteries: return settings->put_DisallowStartIfOnBatteries(Flag(value));
        case P::StopIfGoingOnBatteries: return settings->put_StopIfGoingOnBatteries(Flag(value));
        case P::AllowHardTerminate: return settings->put_AllowHardTerminate(Flag(value));
        case P::Hidden: return settings->put_Hidden(Flag(value));
        case P::Compatibility: return settings->put_Compatibility(static_cast<TASK_COMPATIBILITY>(value.Number));
        case P::RunOnlyIfIdle: return settings->put_RunOnlyIfIdle(Flag(value));
        case P::MultipleInstances:
            return settings->put_MultipleInstances(static_cast<TASK_INSTANCES_POLICY>(value.Number));
        case P::RestartCount: return settings->put_RestartCount(value.Number);
        case P::RestartInterval: return settings->put_RestartInterval(text);
        case P::RunOnlyIfNetworkAvailable: return settings->put_RunOnlyIfNetworkAvailable(Flag(value));
        // The four idle properties live on a child object reached through the settings.
        case P::IdleDuration:
        case P::IdleWaitTimeout:
        case P::IdleStopOnIdleEnd:
        case P::IdleRestartOnIdle: {
            ComPtr<IIdleSettings> idle;
            hr = settings->get_IdleSettings(idle.Put());
            if (FAILED(hr)) return hr;
            // A call that succeeds but returns no object is reported as E_POINTER rather than
            // used.
            if (!idle) return E_POINTER;
            if (property == P::IdleDuration) return idle->put_IdleDuration(text);
            if (property == P::IdleWaitTimeout) return idle->put_WaitTimeout(text);
            if (property == P::IdleStopOnIdleEnd) return idle->put_StopOnIdleEnd(Flag(value));
            return idle->put_RestartOnIdle(Flag(value));
        }
        // Only NetworkId and NetworkName reach the default, through the network child object.
        default: {
            ComPtr<INetworkSettings> network;
            hr = settings->get_NetworkSettings(network.Put());
            if (FAILED(hr)) return hr;
            if (!network) return E_POINTER;
            return property == P::NetworkId ? network->put_Id(text) : network->put_Name(text);
        }
    }
}

HRESULT Win32Draft::PutTrigger(TaskProperty property, const TaskValue& value) {
    using P = TaskProperty;
    // Needs an AddTrigger first; without a current trigger every trigger property fails with
    // E_POINTER.
    if (!trigger_) return E_POINTER;
    Bstr text(value.Text);
    // Most trigger numbers are shorts: the cast keeps the low 16 bits, so 65537 (0x10001) arrives
    // as 1. DaysOfMonth and StateChange take value.Number whole.
    const auto number = static_cast<short>(value.Number);
    switch (property) {
        // These five properties sit on ITrigger itself and apply to every trigger kind.
        case P::TriggerStartBoundary: return trigger_->put_StartBoundary(text);
        case P::TriggerEndBoundary: return trigger_->put_EndBoundary(text);
        case P::TriggerExecutionTimeLimit: return trigger_->put_ExecutionTimeLimit(text);
        case P::TriggerId: return trigger_->put_Id(text);
        case P::TriggerEnabled: return trigger_->put_Enabled(Flag(value));
        case P::TriggerRepetitionDuration:
        case P::TriggerRepetitionInterval:
        case P::TriggerRepetitionStopAtDurationEnd: {
            ComPtr<IRepetitionPattern> repetition;
            // Repetition is a child object of the trigger, fetched afresh for each call.
            HRESULT hr = trigger_->get_Repetition(repetition.Put());
            if (FAILED(hr)) return hr;
            if (!repetition) return E_POINTER;
            if (property == P::TriggerRepetitionDuration) return repetition->put_Duration(text);
            if (property == P::TriggerRepetitionInterval) return repetition->put_Interval(text);
            return repetition->put_StopAtDurationEnd(Flag(value));
        }
        case P::TriggerDaysInterval: {
            ComPtr<IDailyTrigger> daily;
            // A trigger that is not daily makes the query fail, and that failure is returned.
            HRESULT hr = As(trigger_, daily);
            return FAILED(hr) ? hr : daily->put_DaysInterval(number);
        }
        case P::TriggerWeeksInterval: {
            ComPtr<KwbWeeklyTrigger> weekly;
            HRESULT hr = As(trigger_, weekly);
            return FAILED(hr) ? hr : weekly->put_WeeksInterval(number);
        }
        case P::TriggerDaysOfWeek: {
            ComPtr<KwbWeeklyTrigger> weekly;
            // DaysOfWeek exists on two kinds: the weekly one is tried first, then
            // KwbMonthlyDowTrigger; when both refuse, the second refusal is returned.
            if (SUCCEEDED(As(trigger_, weekly))) return weekly->put_DaysOfWeek(number);
            ComPtr<KwbMonthlyDowTrigger> byDay;
            HRESULT hr = As(trigger_, byDay);
            return FAILED(hr) ? hr : byDay->put_DaysOfWeek(number);
        }
        case P::TriggerDaysOfMonth: {
            ComPtr<KwbMonthlyTrigger> monthly;
            HRESULT hr = As(trigger_, monthly);
            // Passed as the full 32-bit number rather than the short, so mask bits above the low
            // 16 survive.
            return FAILED(hr) ? hr : monthly->put_DaysOfMonth(value.Number);
        }
        case P::TriggerMonthsOfYear: {
            ComPtr<KwbMonthlyTrigger> monthly;
            // Same two-step choice as DaysOfWeek, with KwbMonthlyTrigger tried before
            // KwbMonthlyDowTrigger.
            if (SUCCEEDED(As(trigger_, monthly))) return monthly->put_MonthsOfYear(number);
            ComPtr<KwbMonthlyDowTrigger> byDay;
            HRESULT hr = As(trigger_, byDay);
            return FAILED(hr) ? hr : byDay->put_MonthsOfYear(number);
        }
        case P::TriggerRunOnLastDayOfMonth: {
            ComPtr<KwbMonthlyTrigger> monthly;
            HRESULT hr = As(trigger_, monthly);
            return FAILED(hr) ? hr : monthly->put_RunOnLastDayOfMonth(Flag(value));
        }
        case P::TriggerWeeksOfMonth: {
            ComPtr<KwbMonthlyDowTrigger> byDay;
            HRESULT hr = As(trigger_, byDay);
            return FAILED(hr) ? hr : byDay->put_WeeksOfMonth(number);
        }
        case P::TriggerRunOnLastWeekOfMonth: {
            ComPtr<KwbMonthlyDowTrigger> byDay;
            HRESULT hr = As(trigger_, byDay);
            return FAILED(hr) ? hr : byDay->put_RunOnLastWeekOfMonth(Flag(value));
        }
        case P::TriggerRandomDelay: {
            // RandomDelay exists on five kinds, tried in this order: time, daily, weekly,
            // KwbMonthlyTrigger, then KwbMonthlyDowTrigger; only the last refusal is returned.
            if (ComPtr<ITimeTrigger> time; SUCCEEDED(As(trigger_, time))) return time->put_RandomDelay(text);
            if (ComPtr<IDailyTrigger> daily; SUCCEEDED(As(trigger_, daily))) return daily->put_RandomDelay(text);
            if (ComPtr<KwbWeeklyTrigger> weekly; SUCCEEDED(As(trigger_, weekly))) return weekly->put_RandomDelay(text);
            if (ComPtr<KwbMonthlyTrigger> monthly; SUCCEEDED(As(trigger_, monthly)))
                return monthly->put_RandomDelay(text);
            ComPtr<KwbMonthlyDowTrigger> byDay;
            HRESULT hr = As(trigger_, byDay);
            return FAILED(hr) ? hr : byDay->put_RandomDelay(text);
        }
        case P::TriggerDelay: {
            // Delay is tried on boot, then logon, then session state change triggers.
            if (ComPtr<KwbBootTrigger> boot; SUCCEEDED(As(trigger_, boot))) return boot->put_Delay(text);
            if (ComPtr<KwbLogonTrigger> logon; SUCCEEDED(As(trigger_, logon))) return logon->put_Delay(text);
            ComPtr<KwbSessionStateChangeTrigger> session;
            HRESULT hr = As(trigger_, session);
            return FAILED(hr) ? hr : session->put_Delay(text);
        }
        case P::TriggerUserId: {
            // UserId is tried on the logon kind, then on the session state change kind.
            if (ComPtr<KwbLogonTrigger> logon; SUCCEEDED(As(trigger_, logon))) return logon->put_UserId(text);
            ComPtr<KwbSessionStateChangeTrigger> session;
            HRESULT hr = As(trigger_, session);
            return FAILED(hr) ? hr : session->put_UserId(text);
        }
        // Only TriggerStateChange reaches the default.
        default: {
            ComPtr<KwbSessionStateChangeTrigger> session;
            HRESULT hr = As(trigger_, session);
            return FAILED(hr) ? hr : session->put_StateChange(value.Number);
        }
    }
}

HRESULT Win32Draft::PutAction(TaskProperty property, const TaskValue& value) {
    using P = TaskProperty;
    // Needs an AddAction first; without a current action every action property fails with
    // E_POINTER.
    if (!action_) return E_POINTER;
    Bstr text(value.Text);
    switch (property) {
        case P::ExecPath:
        case P::ExecWorkingDirectory:
        case P::ExecArguments: {
            ComPtr<IExecAction> exec;
            // An action that is not an exec action makes the query fail, and that code is
            // returned.
            HRESULT hr = As(action_, exec);
            if (FAILED(hr)) return hr;
            if (property == P::ExecPath) return exec->put_Path(text);
            if (property == P::ExecWorkingDirectory) return exec->put_WorkingDirectory(text);
            return exec->put_Arguments(text);
        }
        case P::MessageBody:
        case P::MessageTitle: {
            ComPtr<KwbShowMessageAction> message;
            HRESULT hr = As(action_, message);
            if (FAILED(hr)) return hr;
            return property == P::MessageBody ? message->put_MessageBody(text) : message->put_Title(text);
        }
        // Every email property arrives here; the inner switch picks the setter.
        default: {
            ComPtr<KwbEmailAction> mail;
            HRESULT hr = As(action_, mail);
            if (FAILED(hr)) return hr;
            switch (property) {
                case P::EmailServer: return mail->put_Server(text);
                case P::EmailFrom: return mail->put_From(text);
                case P::EmailReplyTo: return mail->put_ReplyTo(text);
                case P::EmailTo: return mail->put_To(text);
                case P::EmailSubject: return mail->put_Subject(text);
                case P::EmailBody: return mail->put_Body(text);
                // Only EmailAttachment reaches this branch.
                default: {
                    // One attachment, as a list of one text.
                    SAFEARRAY* list = SafeArrayCreateVector(VT_VARIANT, 0, 1);
                    // A one-element array with lower bound 0, hence index 0 below.
                    if (!list) return E_OUTOFMEMORY;
                    LONG at = 0;
                    // An empty text puts a VT_EMPTY element into the list.
                    TextVariant item(value.Text);
                    // SafeArrayPutElement copies the variant into the array, so item and list each
                    // free their own copy; the const_cast only matches the call's non-const
                    // parameter.
                    hr = SafeArrayPutElement(list, &at, const_cast<VARIANT*>(&item.Get()));
                    if (SUCCEEDED(hr)) hr = mail->put_Attachments(list);
                    // Destroyed on success and failure alike, after put_Attachments has been given
                    // it.
                    SafeArrayDestroy(list);
                    return hr;
                }
            }
        }
    }
}

// Holds the connected ITaskService; every method resolves its folder or task again by path, so no
// folder or task object outlives a call.
class Win32Service : public TaskService {
public:
    explicit Win32Service(ComPtr<ITaskService> service) : service_(std::move(service)) {}

    Status NewTask(std::unique_ptr<TaskDraft>& draft) override {
        ComPtr<ITaskDefinition> definition;
        HRESULT hr = service_->NewTask(0, definition.Put());
        if (FAILED(hr)) return Code(hr);
        // draft is replaced only on success; the definition moves into it and Register later reads
        // it back.
        draft = std::make_unique<Win32Draft>(std::move(definition));
        return kOk;
    }
    Status CreateFolder(const std::wstring& path) override {
        ComPtr<ITaskFolder> root, made;
        // The new folder's path is given in full and created through the root folder.
        HRESULT hr = Folder(L"\\", root);
        // Empty text gives VT_EMPTY, so no security descriptor is passed.
        TextVariant noSecurity(L"");
        if (SUCCEEDED(hr)) hr = root->CreateFolder(Bstr(path), noSecurity.Get(), made.Put());
        return Code(hr);
    }
    Status DeleteFolder(const std::wstring& path) override {
        ComPtr<ITaskFolder> root;
        HRESULT hr = Folder(L"\\", root);
        // Flags are 0; DeleteFolder's failure code is passed back unchanged for the caller to act
        // on.
        if (SUCCEEDED(hr)) hr = root->DeleteFolder(Bstr(path), 0);
        return Code(hr);
    }
    Status FolderExists(const std::wstring& folder) override {
        ComPtr<ITaskFolder> found;
        // The lookup's result is the answer; the folder object is released on return.
        return Code(Folder(folder, found));
    }
    Status Register(const TaskRegistration& registration, TaskDraft& draft) override {
        ComPtr<ITaskFolder> folder;
        HRESULT hr = Folder(registration.Folder, folder);
        if (FAILED(hr)) return Code(hr);
        TextVariant account(registration.Account), password(registration.Password), noSecurity(L"");
        ComPtr<IRegisteredTask> task;
        // draft must be one that this service's NewTask produced, since it is read as a
        // Win32Draft; TASK_CREATE_OR_UPDATE replaces a task of the same name.
        hr = folder->RegisterTaskDefinition(
            Bstr(registration.Name), static_cast<Win32Draft&>(draft).Definition(), TASK_CREATE_OR_UPDATE, account.Get(),
            password.Get(), static_cast<TASK_LOGON_TYPE>(registration.LogonType), noSecurity.Get(), task.Put());
        return Code(hr);
    }
    Status TaskExists(const std::wstring& folder, const std::wstring& name) override {
        ComPtr<IRegisteredTask> task;
        // 0 means the task exists; otherwise the folder or task lookup's failure code comes back.
        return Code(Task(folder, name, task));
    }
    Status StopTask(const std::wstring& folder, const std::wstring& name) override {
        ComPtr<IRegisteredTask> task;
        // An unknown folder or task gives the lookup's code and Stop is never called.
        HRESULT hr = Task(folder, name, task);
        if (SUCCEEDED(hr)) hr = task->Stop(0);
        return Code(hr);
    }
    Status DeleteTask(const std::wstring& folder, const std::wstring& name) override {
        ComPtr<ITaskFolder> found;
        HRESULT hr = Folder(folder, found);
        if (SUCCEEDED(hr)) hr = found->DeleteTask(Bstr(name), 0);
        return Code(hr);
    }
    Status ListTasks(const std::wstring& folder, std::vector<std::wstring>& names) override {
        // Cleared first, so a failed folder lookup leaves it empty; a failure midway leaves the
        // names read so far, with that failure's code returned.
        names.clear();
        ComPtr<ITaskFolder> found;
        ComPtr<IRegisteredTaskCollection> tasks;
        HRESULT hr = Folder(folder, found);
        // TASK_ENUM_HIDDEN makes hidden tasks part of the list.
        if (SUCCEEDED(hr)) hr = found->GetTasks(TASK_ENUM_HIDDEN, tasks.Put());
        LONG count = 0;
        if (SUCCEEDED(hr)) hr = tasks->get_Count(&count);
        // Scheduler collections are indexed from 1, so the loop runs from 1 to count and stops at
        // the first failed step.
        for (LONG i = 1; SUCCEEDED(hr) && i <= count; ++i) {
            VARIANT index;
            VariantInit(&index);
            // A 4-byte integer variant holds no resources, so it needs no clearing.
            index.vt = VT_I4;
            index.lVal = i;
            ComPtr<IRegisteredTask> task;
            // A fresh name on each pass, freed at the end of that pass.
            ReturnedBstr name;
            hr = tasks->get_Item(index, task.Put());
            if (SUCCEEDED(hr)) hr = task->get_Name(name.Put());
            if (SUCCEEDED(hr)) names.push_back(name.Text());
        }
        return Code(hr);
    }
    Status ListFolders(const std::wstring& folder, std::vector<std::wstring>& paths) override {
        // Same rules as ListTasks: cleared first, and the paths read before a failure are kept.
        paths.clear();
        ComPtr<ITaskFolder> found;
        ComPtr<ITaskFolderCollection> folders;
        HRESULT hr = Folder(folder, found);
        // GetFolders is called with flags 0 and returns only the direct subfolders.
        if (SUCCEEDED(hr)) hr = found->GetFolders(0, folders.Put());
        LONG count = 0;
        if (SUCCEEDED(hr)) hr = folders->get_Count(&count);
        for (LONG i = 1; SUCCEEDED(hr) && i <= count; ++i) {
            VARIANT index;
            VariantInit(&index);
            index.vt = VT_I4;
            index.lVal = i;
            ComPtr<ITaskFolder> sub;
            ReturnedBstr path;
            hr = folders->get_Item(index, sub.Put());
            // get_Path gives the full path from the root, not the bare folder name.
            if (SUCCEEDED(hr)) hr = sub->get_Path(path.Put());
            if (SUCCEEDED(hr)) paths.push_back(path.Text());
        }
        return Code(hr);
    }
    Status Run(const std::wstring& folder, const std::wstring& name, const std::wstring& parameters) override {
        ComPtr<IRegisteredTask> task;
        HRESULT hr = Task(folder, name, task);
        // Empty parameters become VT_EMPTY, so the task runs with none.
        TextVariant given(parameters);
        ComPtr<IRunningTask> running;
        if (SUCCEEDED(hr)) hr = task->Run(given.Get(), running.Put());
        return Code(hr);
    }
    Status RunEx(const std::wstring& folder, const std::wstring& name, const std::wstring& parameters,
                 std::int32_t flags, std::int32_t sessionId, const std::wstring& user) override {
        ComPtr<IRegisteredTask> task;
        HRESULT hr = Task(folder, name, task);
        TextVariant given(parameters);
        ComPtr<IRunningTask> running;
        // flags, sessionId and user go to RunEx unchanged; an empty user becomes an empty BSTR,
        // not VT_EMPTY.
        if (SUCCEEDED(hr)) hr = task->RunEx(given.Get(), flags, sessionId, Bstr(user), running.Put());
        return Code(hr);
    }

private:
    // An empty path means the root folder "\"; the temporary Bstr lives until GetFolder returns.
    HRESULT Folder(const std::wstring& path, ComPtr<ITaskFolder>& folder) {
        return service_->GetFolder(Bstr(path.empty() ? L"\\" : path), folder.Put());
    }
    // Shared by TaskExists, StopTask, Run and RunEx; a failed folder lookup is returned before
    // GetTask is tried.
    HRESULT Task(const std::wstring& folder, const std::wstring& name, ComPtr<IRegisteredTask>& task) {
        ComPtr<ITaskFolder> found;
        HRESULT hr = Folder(folder, found);
        if (SUCCEEDED(hr)) hr = found->GetTask(Bstr(name), task.Put());
        return hr;
    }

    // Keeps the connected service alive for as long as this object lives.
    ComPtr<ITaskService> service_;
};

// Creates the in-process service object after making sure COM is usable on the thread; it is not
// connected yet.
HRESULT CreateService(ComPtr<ITaskService>& service) {
    if (!EnsureComOnThisThread()) return CO_E_NOTINITIALIZED;
    return CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService, service.PutVoid());
}

}  // namespace

// Creating the object is the whole test: no connection is made, and the object is released when
// service leaves scope.
bool TaskScheduler::Available() {
    ComPtr<ITaskService> service;
    return SUCCEEDED(CreateService(service));
}

Status TaskScheduler::Connect(std::unique_ptr<TaskService>& service) {
    ComPtr<ITaskService> created;
    HRESULT hr = CreateService(created);
    // Four VT_EMPTY values connect to the local computer under the caller's own account; none
    // holds no resources, so it is not cleared.
    VARIANT none;
    VariantInit(&none);
    if (SUCCEEDED(hr)) hr = created->Connect(none, none, none, none);
    if (FAILED(hr)) return Code(hr);
    // Only a connected service is handed out; on failure service is left as it was.
    service = std::make_unique<Win32Service>(std::move(created));
    return kOk;
}

// One process-wide instance, built on the first call.
TaskScheduler& RealTaskScheduler() {
    static TaskScheduler scheduler;
    return scheduler;
}

// Each name is the dotted path from the definition down to the property, so a log line shows which
// object was set.
const wchar_t* TaskPropertyName(TaskProperty property) {
    using P = TaskProperty;
    switch (property) {
        case P::Description: return L"RegistrationInfo.Description";
        case P::Author: return L"RegistrationInfo.Author";
        case P::PrincipalId: return L"Principal.Id";
        case P::PrincipalDisplayName: return L"Principal.DisplayName";
        case P::PrincipalGroupId: return L"Principal.GroupId";
        case P::PrincipalUserId: return L"Principal.UserId";
        case P::PrincipalLogonType: return L"Principal.LogonType";
        case P::PrincipalRunLevel: return L"Principal.RunLevel";
        case P::Enabled: return L"Settings.Enabled";
        case P::StartWhenAvailable: return L"Settings.StartWhenAvailable";
        case P::AllowDemandStart: return L"Settings.AllowDemandStart";
        case P::DeleteExpiredTaskAfter: return L"Settings.DeleteExpiredTaskAfter";
        case P::ExecutionTimeLimit: return L"Settings.ExecutionTimeLimit";
        case P::WakeToRun: return L"Settings.WakeToRun";
        case P::Priority: return L"Settings.Priority";
        case P::DisallowStartIfOnBatteries: return L"Settings.DisallowStartIfOnBatteries";
        case P::StopIfGoingOnBatteries: return L"Settings.StopIfGoingOnBatteries";
        case P::AllowHardTerminate: return L"Settings.AllowHardTerminate";
        case P::Hidden: return L"Settings.Hidden";
        case P::Compatibility: return L"Settings.Compatibility";
        case P::RunOnlyIfIdle: return L"Settings.RunOnlyIfIdle";
        case P::IdleDuration: return L"Settings.IdleSettings.IdleDuration";
        case P::IdleWaitTimeout: return L"Settings.IdleSettings.WaitTimeout";
        case P::IdleStopOnIdleEnd: return L"Settings.IdleSettings.StopOnIdleEnd";
        case P::IdleRestartOnIdle: return L"Settings.IdleSettings.RestartOnIdle";
        case P::MultipleInstances: return L"Settings.MultipleInstances";
        case P::RestartCount: return L"Settings.RestartCount";
        case P::RestartInterval: return L"Settings.RestartInterval";
        case P::RunOnlyIfNetworkAvailable: return L"Settings.RunOnlyIfNetworkAvailable";
        case P::NetworkId: return L"Settings.NetworkSettings.Id";
        case P::NetworkName: return L"Settings.NetworkSettings.Name";
        case P::TriggerDaysInterval: return L"Trigger.DaysInterval";
        case P::TriggerWeeksInterval: return L"Trigger.WeeksInterval";
        case P::TriggerDaysOfWeek: return L"Trigger.DaysOfWeek";
        case P::TriggerDaysOfMonth: return L"Trigger.DaysOfMonth";
        case P::TriggerMonthsOfYear: return L"Trigger.MonthsOfYear";
        case P::TriggerRunOnLastDayOfMonth: return L"Trigger.RunOnLastDayOfMonth";
        case P::TriggerWeeksOfMonth: return L"Trigger.WeeksOfMonth";
        case P::TriggerRunOnLastWeekOfMonth: return L"Trigger.RunOnLastWeekOfMonth";
        case P::TriggerStartBoundary: return L"Trigger.StartBoundary";
        case P::TriggerEndBoundary: return L"Trigger.EndBoundary";
        case P::TriggerExecutionTimeLimit: return L"Trigger.ExecutionTimeLimit";
        case P::TriggerRepetitionDuration: return L"Trigger.Repetition.Duration";
        case P::TriggerRepetitionInterval: return L"Trigger.Repetition.Interval";
        case P::TriggerRepetitionStopAtDurationEnd: return L"Trigger.Repetition.StopAtDurationEnd";
        case P::TriggerRandomDelay: return L"Trigger.RandomDelay";
        case P::TriggerDelay: return L"Trigger.Delay";
        case P::TriggerUserId: return L"Trigger.UserId";
        case P::TriggerStateChange: return L"Trigger.StateChange";
        case P::TriggerId: return L"Trigger.Id";
        case P::TriggerEnabled: return L"Trigger.Enabled";
        case P::ExecPath: return L"Action.Path";
        case P::ExecWorkingDirectory: return L"Action.WorkingDirectory";
        case P::ExecArguments: return L"Action.Arguments";
        case P::MessageBody: return L"Action.MessageBody";
        case P::MessageTitle: return L"Action.Title";
        case P::EmailServer: return L"Action.Server";
        case P::EmailFrom: return L"Action.From";
        case P::EmailReplyTo: return L"Action.ReplyTo";
        case P::EmailTo: return L"Action.To";
        case P::EmailSubject: return L"Action.Subject";
        case P::EmailBody: return L"Action.Body";
        case P::EmailAttachment: return L"Action.Attachments";
    }
    // Reached only for a value outside the enum, which then logs as empty text.
    return L"";
}

}  // namespace platform
