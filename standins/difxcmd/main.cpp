// DIFxCmd: the driver package tool, as the programs run it from the driver
// folders beside them.
//
//   DIFxCmd /i INF [DRIVER_PACKAGE_SILENT] [DRIVER_PACKAGE_FORCE] ...
//   DIFxCmd /u INF [DRIVER_PACKAGE_SILENT] [DRIVER_PACKAGE_FORCE]
//                  [DRIVER_PACKAGE_DELETE_FILES]
//
// Installing reads the INF: the hardware IDs of its models, the driver files
// to copy into the drivers folder, the filter service to register and the
// filter list it goes into. Every present device of the INF's class with one
// of those hardware IDs gets the service in its filter list and is
// restarted. Removing takes the service out of those lists, restarts the
// devices, deletes the service and, when asked, the driver files.
//
// The state root is VELKORAN_ROOT, as for every program of the suite; the
// Windows folder is <root>/windows. Exit code 0 on success, else a Windows
// error code (truncated to a byte by the system).
#include "platform/device_io.h"
#include "platform/device_setup.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/system_info.h"
#include "platform/text.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace velkoran::platform;

namespace {

constexpr const char* kProgram = "DIFxCmd";

// Lower-cases ASCII letters only. Each char passes through unsigned char, so bytes above 127 reach
// std::tolower as valid values.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Strips spaces, tabs and carriage returns from both ends, so lines with CRLF endings parse the
// same way. A line holding only those characters becomes empty.
std::string trim(std::string text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Removes one pair of quotes only when the trimmed text both starts and ends with one. A lone
// quote is kept.
std::string unquote(std::string text) {
    text = trim(text);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

// An INF file: sections of lines, each "key = values" or just values.
class Inf {
public:
    // Values are unquoted but keep their case; only keys and section names are lower-cased.
    struct Line {
        std::string key; // empty for a line without '='
        std::vector<std::string> values;
    };

    // Lines before the first header go into an unnamed section. Values split at every comma,
    // whether quoted or not. A header without ']' fails the whole load.
    bool load(const fs::path& path, std::string& error) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = "cannot open " + path.string();
            return false;
        }
        std::string text, section;
        while (std::getline(in, text)) {
            // A comment starts at ';' outside quotes.
            bool quoted = false;
            for (std::size_t i = 0; i < text.size(); ++i) {
                // Each quote flips the state, so a ';' between a pair of quotes stays part of the
                // value.
                if (text[i] == '"')
                    quoted = !quoted;
                if (text[i] == ';' && !quoted) {
                    text.resize(i);
                    break;
                }
            }
            text = trim(text);
            if (text.empty())
                continue;
            if (text.front() == '[') {
                const auto end = text.find(']');
                if (end == std::string::npos) {
                    error = "damaged section header: " + text;
                    return false;
                }
                section = lower(trim(text.substr(1, end - 1)));
                // Creates the section even when no line follows, so section() still finds an empty
                // header.
                sections_[section];
                continue;
            }
            Line line;
            std::string rest = text;
            const auto equals = text.find('=');
            if (equals != std::string::npos) {
                line.key = lower(trim(text.substr(0, equals)));
                rest = text.substr(equals + 1);
            }
            std::stringstream values(rest);
            std::string value;
            while (std::getline(values, value, ','))
                line.values.push_back(unquote(value));
            // getline drops a final empty field, so this puts it back: "a,b," gives three values,
            // the last one empty.
            if (!rest.empty() && rest.back() == ',')
                line.values.emplace_back();
            sections_[section].push_back(std::move(line));
        }
        return true;
    }

    // Matches the name without case, and returns nullptr when the INF has no such header.
    const std::vector<Line>* section(const std::string& name) const {
        const auto it = sections_.find(lower(name));
        return it == sections_.end() ? nullptr : &it->second;
    }
    // Returns the first value of the first line with that key that has any value. It returns an
    // empty string when the section or key is missing, which callers cannot tell from an empty
    // value.
    std::string value(const std::string& sectionName, const std::string& key) const {
        if (const auto* lines = section(sectionName))
            for (const Line& line : *lines)
                if (line.key == lower(key) && !line.values.empty())
                    return line.values.front();
        return {};
    }

private:
    // Keyed by lower-case name. A repeated header appends to the same line list.
    std::map<std::string, std::vector<Line>> sections_;
};

// What a package installs.
struct Package {
    std::u16string classGuid;
    std::vector<std::u16string> hardwareIds;
    std::vector<std::string> files;
    std::u16string serviceName;
    ServiceConfig service;
    std::string serviceBinary; // file name in the drivers folder
    // Chooses the device filter list: UpperFilters when true, LowerFilters otherwise.
    bool upperFilter = false;
};

// Rejects any name that could leave the drivers folder: an empty name, '.', '..', or any slash or
// backslash.
bool plainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos;
}

// Base 0 lets stoul read hex written with 0x and octal written with a leading 0. Empty or
// non-numeric text gives the fallback, and leading digits are taken even when text follows them.
uint32_t number(const std::string& text, uint32_t fallback) {
    try {
        return static_cast<uint32_t>(std::stoul(text, nullptr, 0));
    } catch (...) {
        return fallback;
    }
}

// Follows the INF's chain of sections. Manufacturer names the model sections, model lines name
// install sections and hardware IDs, and the install section's variants give the files, the filter
// registration and the service. On any failure it sets `error` and returns false, leaving
// `package` partly filled.
bool readPackage(const Inf& inf, Package& package, std::string& error) {
    package.classGuid = fromUtf8(inf.value("Version", "ClassGuid"));
    std::vector<std::string> installSections;
    if (const auto* manufacturers = inf.section("Manufacturer")) {
        for (const auto& line : *manufacturers) {
            if (line.values.empty())
                continue;
            // A manufacturer line "Models,NTamd64" yields the sections Models and Models.NTamd64,
            // and both are read.
            std::vector<std::string> models{line.values[0]};
            for (std::size_t i = 1; i < line.values.size(); ++i)
                models.push_back(line.values[0] + "." + line.values[i]);
            for (const auto& name : models) {
                const auto* lines = inf.section(name);
                if (!lines)
                    continue;
                for (const auto& model : *lines) {
                    // A model line needs an install section and at least one hardware ID.
                    if (model.values.size() < 2)
                        continue;
                    if (std::find(installSections.begin(), installSections.end(),
                                  model.values[0]) == installSections.end())
                        installSections.push_back(model.values[0]);
                    for (std::size_t i = 1; i < model.values.size(); ++i)
                        package.hardwareIds.push_back(fromUtf8(model.values[i]));
                }
            }
        }
    }
    if (installSections.empty() || package.hardwareIds.empty()) {
        error = "the INF names no device to install on";
        return false;
    }
    // Only the first install section found is used, though hardware IDs come from every model
    // line.
    const std::string install = installSections.front();
    // Both the .NT and the plain section are read, so files listed in either one are copied.
    for (const std::string suffix : {".NT", ""}) {
        if (const auto* lines = inf.section(install + suffix))
            for (const auto& line : *lines)
                if (line.key == "copyfiles")
                    for (const auto& list : line.values)
                        if (const auto* files = inf.section(list))
                            for (const auto& file : *files)
                                if (!file.values.empty())
                                    package.files.push_back(file.values[0]);
    }
    for (const std::string suffix : {".NT.HW", ".HW"}) {
        if (const auto* lines = inf.section(install + suffix))
            for (const auto& line : *lines)
                if (line.key == "addreg")
                    for (const auto& list : line.values)
                        if (const auto* entries = inf.section(list))
                            for (const auto& entry : *entries) {
                                // Only HKR entries with at least five fields count: field 2 is the
                                // value name and field 4 the service that joins the filter list. A
                                // later matching entry overrides an earlier one.
                                if (entry.values.size() < 5 || lower(entry.values[0]) != "hkr")
                                    continue;
                                const std::string name = lower(entry.values[2]);
                                if (name == "upperfilters" || name == "lowerfilters") {
                                    package.upperFilter = name == "upperfilters";
                                    package.serviceName = fromUtf8(entry.values[4]);
                                }
                            }
    }
    std::string serviceSection;
    // Finds the AddService line for the filter service found above; its third field names the
    // section that holds the service settings.
    for (const std::string suffix : {".NT.Services", ".Services"}) {
        if (const auto* lines = inf.section(install + suffix))
            for (const auto& line : *lines)
                if (line.key == "addservice" && line.values.size() >= 3 &&
                    fromUtf8(line.values[0]) == package.serviceName)
                    serviceSection = line.values[2];
    }
    // The filter registration and its service entry must both be present.
    if (package.serviceName.empty() || serviceSection.empty()) {
        error = "the INF installs no filter service";
        return false;
    }
    package.service.serviceType = number(inf.value(serviceSection, "ServiceType"), 1);
    package.service.startType = number(inf.value(serviceSection, "StartType"), 3);
    package.service.errorControl = number(inf.value(serviceSection, "ErrorControl"), 1);
    package.service.displayName = package.serviceName;
    // Only the last path component is kept, since the binary is installed into the drivers folder:
    // x\drv.sys becomes drv.sys.
    std::string binary = inf.value(serviceSection, "ServiceBinary");
    const auto cut = binary.find_last_of("\\/");
    package.serviceBinary = cut == std::string::npos ? binary : binary.substr(cut + 1);
    // Checked before anything is written, so no driver file lands outside the drivers folder.
    for (const auto& file : package.files)
        if (!plainFileName(file)) {
            error = "the INF names a driver file that is a path: " + file;
            return false;
        }
    if (!plainFileName(package.serviceBinary)) {
        error = "the INF names no service binary";
        return false;
    }
    return true;
}

// True when any ID equals any wanted ID, compared without case.
bool matches(const std::vector<std::u16string>& ids, const std::vector<std::u16string>& wanted) {
    for (const auto& id : ids)
        for (const auto& want : wanted)
            if (foldCase(id) == foldCase(want))
                return true;
    return false;
}

// Parse failures return the invalid-parameter code before any state is touched. Installing copies
// the files and registers the service before any device changes. Removing changes the devices
// first and only then deletes the service and files.
int run(bool install, const fs::path& infPath, bool deleteFiles, bool silent) {
    Inf inf;
    Package package;
    std::string error;
    if (!inf.load(infPath, error) || !readPackage(inf, package, error)) {
        std::cerr << kProgram << ": " << error << "\n";
        return static_cast<int>(kErrorInvalidParameter);
    }
    const fs::path root = fs::absolute(Locations::fromEnvironment().stateRoot);
    const SystemInfo system = SystemInfo::forMachine(root);
    Registry registry(root);
    DeviceSetup setup(registry, root);
    ServiceManager services(registry, root);
    const DeviceProperty list =
        package.upperFilter ? DeviceProperty::UpperFilters : DeviceProperty::LowerFilters;

    if (install) {
        std::error_code ec;
        // A failure here is left to the file writes below, which report it.
        fs::create_directories(system.driversFolder(), ec);
        for (const auto& file : package.files) {
            const auto data = readFile(infPath.parent_path() / file, ec);
            // A failed read leaves `ec` as set by readFile; otherwise the write's error is stored.
            // The first failure ends the run with the file-not-found code, whatever the cause,
            // before the service exists.
            if (!data || (ec = replaceFileAtomically(system.driversFolder() / file, *data))) {
                std::cerr << kProgram << ": cannot install " << file << ": " << ec.message()
                          << "\n";
                return static_cast<int>(kErrorFileNotFound);
            }
        }
        package.service.binaryPath = fromPath(system.driversFolder() / package.serviceBinary);
        uint32_t result = services.create(package.serviceName, package.service);
        // An existing service has its configuration replaced, so installing twice updates instead
        // of failing.
        if (result == kErrorServiceExists)
            result = services.changeConfig(package.serviceName, package.service);
        if (result != kErrorSuccess) {
            std::cerr << kProgram << ": cannot register the service (error " << result << ")\n";
            return static_cast<int>(result);
        }
    }

    std::vector<DeviceInfoData> devices;
    if (const uint32_t result = setup.presentDevices(package.classGuid, devices)) {
        std::cerr << kProgram << ": cannot list the devices (error " << result << ")\n";
        return static_cast<int>(result);
    }
    int touched = 0;
    for (const auto& device : devices) {
        std::vector<std::u16string> ids, filters;
        // Devices whose IDs cannot be read, or that match none of the INF's hardware IDs, are
        // skipped.
        if (setup.readProperty(device, DeviceProperty::HardwareId, ids) != 0 ||
            !matches(ids, package.hardwareIds) || device.real)
            continue;
        // A failed read leaves the list empty, so installing then writes a list holding only this
        // service.
        setup.readProperty(device, list, filters);
        const auto named = [&](const std::u16string& entry) {
            return foldCase(entry) == foldCase(package.serviceName);
        };
        // The service name is compared without case, and removal erases every matching entry.
        const bool present = std::any_of(filters.begin(), filters.end(), named);
        if (install && !present)
            filters.push_back(package.serviceName);
        if (!install)
            std::erase_if(filters, named);
        // The list is written only when it changes. Installing where the service is already
        // listed, or removing where it is not, writes nothing but still restarts the device. A
        // failed write skips the restart, and the exit code does not show it.
        if (install != present && setup.writeProperty(device, list, filters) != 0) {
            std::cerr << kProgram << ": cannot change the filters of "
                      << toUtf8(device.instancePath) << "\n";
            continue;
        }
        // The device restarts with its new driver stack.
        setup.changeState(device, false);
        // Disabling and then enabling rebuilds the device's stack so the changed filter list takes
        // effect; the pause keeps the two state changes apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        setup.changeState(device, true);
        ++touched;
        if (!silent)
            std::cout << (install ? "Installed on " : "Removed from ")
                      << toUtf8(device.instancePath) << "\n";
    }

    if (!install) {
        // Runs after every device has left the filter lists; its result is not checked.
        services.remove(package.serviceName);
        // Files are deleted only with DRIVER_PACKAGE_DELETE_FILES, and delete errors are ignored.
        if (deleteFiles)
            for (const auto& file : package.files) {
                std::error_code ec;
                fs::remove(system.driversFolder() / file, ec);
            }
    }
    if (!silent)
        std::cout << (install ? "Driver package installed" : "Driver package removed") << " ("
                  << touched << " device(s)).\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The verb must be exactly /i or /u, and an INF path must follow it.
    if (argc < 3 || (std::strcmp(argv[1], "/i") != 0 && std::strcmp(argv[1], "/u") != 0)) {
        std::cerr << "usage: " << kProgram << " /i|/u INF [DRIVER_PACKAGE_SILENT] "
                  << "[DRIVER_PACKAGE_FORCE] [DRIVER_PACKAGE_DELETE_FILES]\n";
        return static_cast<int>(kErrorInvalidParameter);
    }
    bool silent = false, deleteFiles = false;
    // Options may come in any order. FORCE and LEGACY_MODE are accepted but change nothing. Any
    // other word ends the run before the INF is read.
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "DRIVER_PACKAGE_SILENT")
            silent = true;
        else if (option == "DRIVER_PACKAGE_DELETE_FILES")
            deleteFiles = true;
        else if (option != "DRIVER_PACKAGE_FORCE" && option != "DRIVER_PACKAGE_LEGACY_MODE") {
            std::cerr << kProgram << ": unknown option " << option << "\n";
            return static_cast<int>(kErrorInvalidParameter);
        }
    }
    try {
        // A relative INF path is resolved from the folder the tool was started in, and the driver
        // files are read from the INF's folder.
        return run(argv[1][1] == 'i', fs::absolute(argv[2]), deleteFiles, silent);
    } catch (const std::exception& error) {
        std::cerr << kProgram << ": " << error.what() << "\n";
        // Exceptions from the platform layer or the filesystem end the run with the
        // general-failure code.
        return static_cast<int>(kErrorGenFailure);
    }
}
