// The set of platform groups one run uses. Tests swap single groups with PlatformSwap.
#pragma once

#include "platform/account_rights.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/fonts.h"
#include "platform/hardware.h"
#include "platform/locale.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/restart_manager.h"
#include "platform/restore.h"
#include "platform/security.h"
#include "platform/shell.h"
#include "platform/shell_links.h"
#include "platform/shutdown.h"
#include "platform/sound.h"
#include "platform/task_scheduler.h"
#include "platform/version.h"

namespace platform {

// Each slot starts at the process-wide real group and only points at it; a Platform neither owns
// nor deletes its groups.
struct Platform {
    Files* files = &RealFiles();
    Registry* registry = &RealRegistry();
    Processes* processes = &RealProcesses();
    Version* version = &RealVersion();
    Resources* resources = &RealResources();
    Clock* clock = &RealClock();
    Shell* shell = &RealShell();
    Locale* locale = &RealLocale();
    Fonts* fonts = &RealFonts();
    Shutdown* shutdown = &RealShutdown();
    Security* security = &RealSecurity();
    Restore* restore = &RealRestore();
    RestartManager* restartManager = &RealRestartManager();
    ShellLinks* shellLinks = &RealShellLinks();
    TaskScheduler* tasks = &RealTaskScheduler();
    Hardware* hardware = &RealHardware();
    AccountRights* rights = &RealAccountRights();
    Sound* sound = &RealSound();
};

// Puts a replacement in one slot of a Platform for the guard's lifetime.
template <typename Group>
class PlatformSwap {
public:
    // Keeps a reference to the slot and the pointer it held, so the replacement is in place only
    // while the guard lives and must outlive it.
    PlatformSwap(Group*& slot, Group& replacement) : slot_(slot), saved_(slot) { slot_ = &replacement; }
    // Restores the saved pointer rather than the real group, so guards on one slot must end in
    // reverse order of their start, or the slot keeps a replacement that is gone.
    ~PlatformSwap() { slot_ = saved_; }
    // Copies are deleted so the restore runs once.
    PlatformSwap(const PlatformSwap&) = delete;
    PlatformSwap& operator=(const PlatformSwap&) = delete;

private:
    Group*& slot_;
    Group* saved_;
};

}  // namespace platform
