// velkoranctl image and apply: the device images of a profile, and the
// requests that Apply sends to the mouse.
#include "cli/commands.h"
#include "cli/common.h"
#include "device/apply_sequence.h"
#include "device/device_channel.h"
#include "device/device_image.h"
#include "device/driver_config.h"
#include "device/driver_install.h"
#include "platform/device_io.h"
#include "platform/services.h"

#include "platform/text.h"
#include <algorithm>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace velkoran::cli {

namespace {

// Lowercase hex, two characters per byte with no separators: {0x0a, 0xff} gives "0aff". The
// three-byte buffer holds two digits and the terminator.
std::string hexString(const uint8_t* data, std::size_t size) {
    std::string out;
    out.reserve(size * 2);
    char byte[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", data[i]);
        out += byte;
    }
    return out;
}

// Fixed-size blocks such as image.Cpi go through the pointer form with their full size.
template <std::size_t N> std::string hexString(const std::array<uint8_t, N>& block) {
    return hexString(block.data(), block.size());
}

// A zero-length block, such as an unused macro area, prints as "not written" instead of an empty
// dump.
void printBlock(const std::string& title, const uint8_t* data, std::size_t size) {
    std::cout << title << " (" << size << " bytes):\n";
    if (size == 0)
        std::cout << "  empty: not written\n";
    else
        std::cout << hexDump(std::span<const uint8_t>(data, size));
}

// A value the slot image cannot hold ends the command with ExitFailure. A report rate without a
// code only replaces the rate line, or gives null in JSON, so the blocks are still shown.
void runImage(const std::string& argument, bool json) {
    const LoadedProfile loaded = loadProfileArgument(argument);
    TSlotDeviceImage image;
    try {
        image = BuildSlotImage(*loaded.profile);
    } catch (const TDeviceValueError& e) {
        throw CommandError{ExitFailure,
                           loaded.source + " cannot be written to the mouse: " + e.what()};
    }
    // -1 marks that ReportRateCode threw, and rateError then holds its message.
    int rateCode = -1;
    std::string rateError;
    try {
        rateCode = ReportRateCode(*loaded.profile);
    } catch (const TDeviceValueError& e) {
        rateError = e.what();
    }
    const auto& macros = image.Macros;

    if (json) {
        nlohmann::ordered_json out;
        out["source"] = loaded.source;
        out["cpi"] = hexString(image.Cpi);
        out["buttons"] = hexString(image.Buttons);
        nlohmann::ordered_json areas = nlohmann::ordered_json::array();
        // Each macro area is encoded only up to its own length, so an unused area gives an empty
        // hex string.
        for (int area = 0; area < kMacroAreaCount; ++area) {
            areas.push_back({{"area", area},
                             {"length", macros.Lengths[area]},
                             {"bytes", hexString(macros.Areas[area], macros.Lengths[area])}});
        }
        out["macroAreas"] = areas;
        out["light"] = hexString(image.Led);
        if (rateCode >= 0)
            out["reportRateCode"] = rateCode;
        else
            out["reportRateCode"] = nullptr;
        printJson(out);
        return;
    }

    std::cout << "Device image of " << loaded.source
              << " (one slot; buttons in the order of the device)\n";
    printBlock("CPI block", image.Cpi.data(), image.Cpi.size());
    printBlock("Button block", image.Buttons.data(), image.Buttons.size());
    for (int area = 0; area < kMacroAreaCount; ++area)
        printBlock("Macro area " + std::to_string(area), macros.Areas[area], macros.Lengths[area]);
    printBlock("Light block", image.Led.data(), image.Led.size());
    if (rateCode >= 0)
        std::cout << "Report rate code: " << rateCode << " ("
                  << loaded.profile->ConfigInfo.ReportRate << " Hz)\n";
    else
        std::cout << "Report rate: " << rateError << "\n";
}

// One line per request: command, address, length and bytes in hex (the data
// of a memory write; the parameter bytes of the other commands), then what
// it writes.
void printRequest(const TDeviceStep& step) {
    const TDeviceRequest& r = step.Request;
    const uint8_t command = r.CommandBlock[0];
    char head[64];
    // A memory write carries its address in command bytes 1..2 and its data length in bytes 3..4,
    // both little-endian. Bytes 0x34 0x12 give address 4660. Only that many payload bytes are
    // printed.
    if (command == DeviceCommandWriteMemory) {
        const unsigned address = r.CommandBlock[1] | (r.CommandBlock[2] << 8);
        const unsigned length = r.CommandBlock[3] | (r.CommandBlock[4] << 8);
        std::snprintf(head, sizeof head, "%u %5u %4u ", command, address, length);
        std::cout << head << hexString(r.Payload, length);
    } else {
        // The dashes fill the address and length columns so other commands line up with memory
        // writes. Their 7 parameter bytes follow the command byte.
        std::snprintf(head, sizeof head, "%u     -    - ", command);
        std::cout << head << hexString(r.CommandBlock + 1, 7);
    }
    std::cout << "  # " << DescribeDeviceStep(step) << "\n";
}

// Pause steps carry no request and are left out of both forms. Each JSON item holds the same
// fields as a text line from printRequest.
void printPlan(const TDeviceRequestPlan& plan, bool json) {
    if (json) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const TDeviceStep& step : plan.steps()) {
            if (step.IsPause)
                continue;
            const TDeviceRequest& r = step.Request;
            nlohmann::ordered_json item;
            item["command"] = r.CommandBlock[0];
            if (r.CommandBlock[0] == DeviceCommandWriteMemory) {
                const unsigned length = r.CommandBlock[3] | (r.CommandBlock[4] << 8);
                item["address"] = r.CommandBlock[1] | (r.CommandBlock[2] << 8);
                item["length"] = length;
                item["bytes"] = hexString(r.Payload, length);
            } else {
                item["parameters"] = hexString(r.CommandBlock + 1, 7);
            }
            item["what"] = DescribeDeviceStep(step);
            out.push_back(item);
        }
        printJson(out);
        return;
    }
    for (const TDeviceStep& step : plan.steps()) {
        if (!step.IsPause)
            printRequest(step);
    }
}

// The channel to the mouse, named by config.ini beside velkoranctl.
TDeviceFileChannel openChannel(const platform::Locations& locations) {
    // The device name comes from the driver section of the config read from programFolder. The
    // channel itself is rooted at stateRoot.
    const TDeviceConfig config = ReadDeviceConfig(locations.programFolder);
    return TDeviceFileChannel(locations.stateRoot, config.DriverInfo.DeviceName);
}

// Progress on stderr: a bar redrawn in place on a terminal, one line per
// request otherwise (logs, pipes).
class Progress : public TDeviceRequestSink {
public:
    // names_ keeps one description per non-pause step, in plan order, so the n-th request sent is
    // shown with the n-th name. terminal_ tests descriptor 2, stderr, where all progress goes.
    Progress(TDeviceRequestSink& channel, const TDeviceRequestPlan& plan)
        : channel_(channel), total_(plan.requestCount()), terminal_(::isatty(2) == 1) {
        for (const TDeviceStep& step : plan.steps()) {
            if (!step.IsPause)
                names_.push_back(DescribeDeviceStep(step));
        }
    }

    uint32_t DeviceRW(void* Buffer, uint32_t Count, uint32_t IoControlCode) override {
        // After a failed request Apply sends only the close of the write
        // session; it is shown under its own name, not counted in the plan.
        if (failed_) {
            showExtra(DescribeDeviceRequest(TDeviceWriteKind::CloseSession, -1, -1));
            return channel_.DeviceRW(Buffer, Count, IoControlCode);
        }
        // If more requests arrive than the plan named, they are shown with an empty name instead
        // of indexing past names_.
        const std::string name = sent_ < names_.size() ? names_[sent_] : std::string();
        ++sent_;
        show(name);
        const uint32_t error = channel_.DeviceRW(Buffer, Count, IoControlCode);
        // Each call records only the latest result. Once set, failed_ stays set, because later
        // calls return in the branch above.
        failed_ = error != platform::kErrorSuccess;
        return error;
    }

    // Closes the redrawn bar line with a newline, only if a bar was drawn. Line mode needs
    // nothing.
    void finish() {
        if (terminal_ && sent_ > 0)
            std::cerr << "\n";
        std::cerr.flush();
    }

private:
    void showExtra(const std::string& name) {
        if (terminal_)
            std::cerr << "\n";
        // Switches to line mode for the rest of the run, so no bar is redrawn over this message
        // and finish adds no second newline.
        terminal_ = false;
        std::cerr << "[after the failure] " << name << "\n";
    }

    void show(const std::string& name) {
        if (!terminal_) {
            std::cerr << "[" << sent_ << "/" << total_ << "] " << name << "\n";
            return;
        }
        constexpr std::size_t width = 30;
        // Example: after 7 of 12 requests, 7 * 30 / 12 = 17 of the 30 cells are filled. A plan
        // with no requests shows a full bar instead of dividing by zero.
        const std::size_t filled = total_ ? sent_ * width / total_ : width;
        std::string bar(filled, '#');
        bar.resize(width, '.');
        char counts[32];
        std::snprintf(counts, sizeof counts, "%3zu/%zu", sent_, total_);
        // The carriage return redraws the same line, and ESC [K erases whatever a longer earlier
        // name left on it.
        std::cerr << "\rWriting the mouse [" << bar << "] " << counts << " " << name << "\x1b[K";
        std::cerr.flush();
    }

    TDeviceRequestSink& channel_;
    std::size_t total_;
    std::size_t sent_ = 0;
    bool failed_ = false;
    bool terminal_;
    std::vector<std::string> names_;
};

void runApply(bool dryRun, bool pollingRateChanged, bool json) {
    // Checked first, so an invalid flag combination fails with ExitBadArguments before any state
    // is opened.
    if (json && !dryRun)
        throw CommandError{ExitBadArguments, "--json is only available with --dry-run"};
    const auto state = openState();
    TDeviceRequestPlan plan;
    try {
        // The plan is built from the stored profiles before the device is opened. A refused value
        // therefore leaves the mouse untouched, and a dry run never needs the device.
        plan = BuildApplyRequests(*state->dm, pollingRateChanged);
    } catch (const TDeviceValueError& e) {
        throw CommandError{ExitFailure, std::string(dryRun ? "Apply would be refused: "
                                                           : "Apply refused, nothing was "
                                                             "written to the mouse: ") +
                                            DescribeDeviceValueProblem(e.problem())};
    }
    if (dryRun) {
        printPlan(plan, json);
        return;
    }

    TDeviceFileChannel channel = openChannel(state->locations);
    // A device that does not open ends the command before any request is sent.
    if (const uint32_t error = channel.OpenError(); error != platform::kErrorSuccess)
        throw CommandError{ExitFailure, DescribeDeviceOpenError(channel.DevicePath(), error)};

    Progress progress(channel, plan);
    // The callback sleeps for the pause steps of the plan; zero milliseconds returns at once.
    const TApplyDeviceResult result = RunApplyRequests(progress, plan, [](unsigned milliseconds) {
        if (milliseconds > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    });
    // Called before the result is checked, so the bar line is closed before an error message
    // reaches stderr.
    progress.finish();
    if (!result.ok())
        throw CommandError{ExitFailure, DescribeApplyResult(result)};
    const TDeviceRunResult& run = result.Run;
    const auto& group = state->dm->FProfileSettingGroup;
    // Profile indexes are 0-based in the group and printed 1-based. CurrentProfileGroup 0 reads as
    // Mode1, and any other value as Mode2.
    std::cout << "The mouse was written: Mode1 from profile "
              << group.ProfileIndexOfProfileGroup[0] + 1 << ", Mode2 from profile "
              << group.ProfileIndexOfProfileGroup[1] + 1 << ", active "
              << (group.CurrentProfileGroup == 0 ? "Mode1" : "Mode2") << " (" << run.RequestsSent
              << " requests).\n";
}

// Reports the device path, the matching device nodes and how many carry the filter driver, the
// service state, and whether the device opens. Only the last of these decides the exit status.
void runDevice(bool json) {
    const auto locations = platform::Locations::fromEnvironment();
    const TDeviceFileChannel channel = openChannel(locations);
    const uint32_t error = channel.OpenError();
    const std::filesystem::path socket =
        platform::deviceSocketPath(locations.stateRoot, channel.DevicePath());
    // The filter driver on the mouse's device nodes, and the device service.
    platform::Registry registry(locations.stateRoot);
    platform::DeviceSetup setup(registry, locations.stateRoot);
    platform::ServiceManager services(registry, locations.stateRoot);
    TDriverPlatform driverPlatform;
    driverPlatform.Setup = &setup;
    driverPlatform.Services = &services;
    driverPlatform.System = platform::SystemInfo::forMachine(locations.stateRoot);
    driverPlatform.ProgramFolder = locations.programFolder;
    TDriverInstaller driver(ReadDeviceConfig(locations.programFolder), driverPlatform);
    const auto nodes = driver.MatchingDevices();
    // node.second marks a node that carries the filter driver. filterDriverOnMouse below is true
    // only when there is at least one node and every node carries it.
    const auto withFilter =
        std::count_if(nodes.begin(), nodes.end(), [](const auto& node) { return node.second; });
    uint32_t serviceState = 0;
    // A failing query reads as "not installed". Otherwise, any state other than the three named
    // ones reads as "stopped".
    const bool serviceInstalled =
        services.query(u"VrokNexilSrv", serviceState) == platform::kErrorSuccess;
    const char* serviceText = !serviceInstalled                                ? "not installed"
                              : serviceState == platform::kServiceRunning      ? "running"
                              : serviceState == platform::kServiceStartPending ? "starting"
                              : serviceState == platform::kServiceStopPending  ? "stopping"
                                                                               : "stopped";
    if (json) {
        nlohmann::ordered_json out;
        out["devicePath"] = utf8(channel.DevicePath());
        out["mouseNodes"] = nodes.size();
        out["filterDriverOnMouse"] = !nodes.empty() && withFilter == std::ptrdiff_t(nodes.size());
        out["service"] = serviceText;
        out["socket"] = socket.string();
        out["opens"] = error == platform::kErrorSuccess;
        out["error"] = error;
        if (error != platform::kErrorSuccess)
            out["reason"] = DescribeDeviceError(error);
        printJson(out);
    } else if (error == platform::kErrorSuccess) {
        std::cout << "The device name " << utf8(channel.DevicePath()) << " opens ("
                  << socket.string() << "): the mouse is connected.\n";
    } else {
        std::cout << "The device name " << utf8(channel.DevicePath())
                  << " does not open: " << DescribeDeviceError(error)
                  << ". The mouse is not connected.\n";
    }
    if (!json) {
        if (nodes.empty())
            std::cout << "No device of the mouse is plugged in.\n";
        else
            std::cout << "The filter driver is on " << withFilter << " of " << nodes.size()
                      << " device node(s) of the mouse.\n";
        std::cout << "The device service VrokNexilSrv is " << serviceText << ".\n";
    }
    // The report is printed in full before this point, and a device that does not open then ends
    // the command with ExitFailure and an empty message.
    if (error != platform::kErrorSuccess)
        throw CommandError{ExitFailure, ""};
}

} // namespace

void registerDeviceCommands(CLI::App& app) {
    auto* image = app.add_subcommand(
        "image", "Print the CPI, button, macro and light blocks that one slot of the mouse "
                 "would receive for a profile");
    // The option values live in shared_ptrs captured by the callbacks, so the storage CLI11 writes
    // into outlives this function.
    auto imageProfile = std::make_shared<std::string>();
    auto imageJson = std::make_shared<bool>(false);
    addProfileArgument(image, *imageProfile);
    image->add_flag("--json", *imageJson, "print JSON");
    image->callback([imageProfile, imageJson] { runImage(*imageProfile, *imageJson); });

    auto* apply = app.add_subcommand(
        "apply", "Write both slots of the mouse from the stored profiles, as APPLY does");
    auto dryRun = std::make_shared<bool>(false);
    auto pollingChanged = std::make_shared<bool>(false);
    auto applyJson = std::make_shared<bool>(false);
    apply->add_flag("--dry-run", *dryRun,
                    "print every request instead of sending it: command, address, length and "
                    "bytes in hex, one line each");
    apply->add_flag("--polling-rate-changed", *pollingChanged,
                    "end with the apply command of a polling rate change (parameter 1 = 0)");
    // The flag is accepted for both modes. runApply rejects it when --dry-run is absent.
    apply->add_flag("--json", *applyJson, "with --dry-run: print the requests as JSON");
    apply->callback(
        [dryRun, pollingChanged, applyJson] { runApply(*dryRun, *pollingChanged, *applyJson); });

    auto* device = app.add_subcommand(
        "device", "Tell whether the mouse's device name opens (exit status 1 when it does not)");
    auto deviceJson = std::make_shared<bool>(false);
    device->add_flag("--json", *deviceJson, "print JSON");
    device->callback([deviceJson] { runDevice(*deviceJson); });
}

} // namespace velkoran::cli
