// End-to-end harness: lays out a scratch distribution folder, runs the real Setup.exe in it with its own
// temporary folder, answers the engine's message boxes through window messages, and never hangs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct _STARTUPINFOW;

namespace e2e {

struct SeenBox {
    std::wstring Caption;
    std::wstring Text;
    std::vector<std::wstring> Buttons;  // the texts of the box's visible buttons, right to left
    bool EngineBox = false;             // the engine's own box (its status picture), not the system's
};

// Chooses the button to press on a box: IDOK, IDCANCEL, IDYES, IDNO...
using BoxAnswerer = std::function<int(const SeenBox&)>;
// Called about every 50 ms while the program runs, with its process id: drives its windows as a person would.
using WindowDriver = std::function<void(unsigned long processId)>;

struct RunResult {
    std::uint32_t ExitCode = 0;
    bool TimedOut = false;
    std::vector<SeenBox> Boxes;
};

class Distribution {
public:
    // A fresh scratch folder holding a copy of Setup.exe, with a private temporary folder beside it, and the
    // contents of a fixture folder of tests/fixtures when one is named.
    explicit Distribution(const std::wstring& fixture = L"");
    ~Distribution();
    Distribution(const Distribution&) = delete;
    Distribution& operator=(const Distribution&) = delete;

    const std::wstring& Folder() const { return folder_; }
    const std::wstring& TempFolder() const { return temp_; }
    std::wstring Path(const std::wstring& name) const { return folder_ + L"\\" + name; }
    std::wstring TempPath(const std::wstring& name) const { return temp_ + L"\\" + name; }
    // Where a run installs unless its arguments name a folder with "/D=" (the harness adds it).
    std::wstring ProgramFolder() const { return root_ + L"\\Programs\\Product"; }
    std::wstring ProgramPath(const std::wstring& name) const { return ProgramFolder() + L"\\" + name; }

    // Copies a file or folder tree from tests/fixtures into the distribution.
    void AddFixture(const std::wstring& fixture, const std::wstring& as = L"");
    void WriteBytes(const std::wstring& name, const std::string& bytes);

    // Programs the engine started and left running stay after its run (the test ends them); by default they
    // end with the run.
    bool KeepStartedPrograms = false;

    // Runs Setup.exe with the argument text; boxes are answered by the answerer (default: OK / first button).
    RunResult Run(const std::wstring& arguments, BoxAnswerer answerer = {}, unsigned timeoutMs = 60000,
                  WindowDriver driver = {}) const;

private:
    std::wstring root_;
    std::wstring folder_;
    std::wstring temp_;
};

std::wstring EngineUnderTest();    // the built Setup.exe beside the test program
std::wstring TestProgramFolder();  // the folder of the test program, with the built programs and fixtures
// The environment of this process with TMP and TEMP pointing at the given folder.
std::wstring EnvironmentWithTemp(const std::wstring& temp);
// Runs any program with exactly this command line, answering its boxes as Distribution::Run does; the
// environment block and working folder are this process's when not given.
// Programs it started and left running end with it, unless leaveChildren (a program that hands its last step
// to a helper of its own).
RunResult RunProgram(const std::wstring& program, const std::wstring& commandLine, BoxAnswerer answerer = {},
                     unsigned timeoutMs = 60000, const wchar_t* environment = nullptr, const wchar_t* folder = nullptr,
                     bool leaveChildren = false, WindowDriver driver = {});

// The null device as the standard handles of a program a test starts. Without it the program gets the test's
// own output, which the test runner reads until every holder has closed it: a program the started one leaves
// running would keep the test from ending.
class NullStdHandles {
public:
    NullStdHandles();
    ~NullStdHandles();
    NullStdHandles(const NullStdHandles&) = delete;
    NullStdHandles& operator=(const NullStdHandles&) = delete;

    // Sets all three standard handles of the start-up information to the null device.
    void GiveTo(_STARTUPINFOW& startup) const;
    void* Handle() const { return null_; }

private:
    void* null_;
};

// The process's visible form that holds a visible control with this id (nullptr when none).
void* FindFormWithControl(unsigned long processId, int controlId);
bool ControlVisible(void* form, int controlId);
bool ControlEnabled(void* form, int controlId);
bool ControlChecked(void* form, int controlId);
std::wstring ControlText(void* form, int controlId);
std::wstring FormCaption(void* form);
// Clicks a button, check box or option button as the mouse would; a label that answers clicks (a link) gets
// the mouse's press and release.
void ClickControl(void* form, int controlId);
// Alt and a key as the keyboard sends them (Alt held: bit 29 of the key data), to a control of the form.
void PressAltKey(void* form, int controlId, unsigned key);
// True once no box of the engine (a form holding the given control) has been on screen for two seconds (the
// harness answers each as soon as it shows): the run is done answering the last key or click.
class EngineBoxesQuiet {
public:
    explicit EngineBoxesQuiet(int boxControlId) : boxControl_(boxControlId) {}
    bool operator()(unsigned long processId);
    void Restart() { since_ = 0; }

private:
    int boxControl_;
    unsigned long since_ = 0;
};
// Types a text into an edit box (its whole text replaced, as a change notice tells the form).
void SetControlText(void* form, int controlId, const std::wstring& text);
// The close box of the form's title bar.
void CloseForm(void* form);
// The system has a font face of this name (as the font list names it).
bool SystemHasFace(const std::wstring& face);
// Windows always has Arial, the face most languages of the table ask for; a Wine prefix without Wine's own
// fonts has only the host's. There, Wine is told to give out its standard face under the name Arial (a face
// replacement, which every process started afterwards sees, not this one), so that the engine meets the faces
// of Windows. False when neither is possible.
bool MakeSureArialExists();
// Copies a file, or a folder with everything below it.
void CopyTree(const std::wstring& from, const std::wstring& to);
bool Exists(const std::wstring& path);
std::string ReadBytes(const std::wstring& path);
// A UTF-16 LE file with mark, split at CR LF (the mark is checked and removed).
std::vector<std::wstring> ReadUtf16Lines(const std::wstring& path, bool* hadMark = nullptr);
// A text file in UTF-16 LE or UTF-8 (by its mark) or the system code page, split at CR LF.
std::vector<std::wstring> ReadTextLines(const std::wstring& path);
// A log file's lines (ReadTextLines) without their time stamps: "<date> <time> - text" becomes " - text".
std::vector<std::wstring> ReadLogLines(const std::wstring& path);
// The first name in a folder matching a pattern, or empty.
std::wstring FindFirst(const std::wstring& folder, const std::wstring& pattern);
// An 8-bit (system code page, no mark) file split at CR LF.
std::vector<std::wstring> ReadAnsiLines(const std::wstring& path);
void RemoveTree(const std::wstring& path);
void WriteFileBytes(const std::wstring& path, const std::string& bytes);
void RemoveFile(const std::wstring& path);

struct ToolResult {
    std::uint32_t ExitCode = 0xFFFFFFFF;
    std::string Output;  // standard output and error
};
// Runs definition_tool.exe (beside the engine under test) with the arguments and collects what it prints.
ToolResult RunTool(const std::wstring& arguments);

}  // namespace e2e
