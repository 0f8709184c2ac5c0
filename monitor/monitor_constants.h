// Names by which the configuration program and the tray monitor find each
// other, and the texts of the monitor fixed by the product. The
// configuration program holds the same set.
#pragma once

#include <cstdint>

namespace velkoran::monitor {

inline constexpr char16_t kConfigWindowCaption[] = u"VELKORANGM_CONFIG";
// ShellExecuteW names our programs as the system writes them; the session
// starts "X" of the program folder for "X.exe".
inline constexpr char16_t kConfigProgramFile[] = u"VelkoranGMConfig.exe";
inline constexpr char16_t kMonitorWindowClass[] = u"TVelkoranGMMonitorMain";
inline constexpr char16_t kMonitorWindowCaption[] = u"VELKORANGM_MONITOR";
// The single-instance mutex carries the name of the monitor's window class.
inline constexpr char16_t kMonitorMutexName[] = u"TVelkoranGMMonitorMain";

inline constexpr int kFormWidth = 463;
inline constexpr int kFormHeight = 283;

} // namespace velkoran::monitor
