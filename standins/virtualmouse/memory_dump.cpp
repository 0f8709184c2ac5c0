// Shape of the JSON dump (stable; tests compare it with stored profiles):
//
// {
//   "memorySize": 4608,
//   "stored": true,                  // false: no memory file yet, blank memory
//   "activeSlot": 0,                 // byte 64 as stored (0 = Mode1, 1 = Mode2)
//   "reportRate": {"code": 1, "hz": 1000},     // hz null for an unknown code
//   "status": {"memoryWrites": 25, "sessionsOpened": 1, "sessionsClosed": 1,
//              "sessionOpen": false, "applyCount": 1, "lastApply": [1, 0],
//              // sequence faults, counted but accepted:
//              "writesOutsideSession": 0, "applyWhileSessionOpen": 0,
//              "sessionsOpenedTwice": 0},
//   "slots": [                       // two entries, Mode1 then Mode2
//     {"slot": 0, "name": "Mode1",
//      "cpi": {"address": 72, "levelCount": 4, "currentIndex": 1,
//              "levels": [{"enabled": 1, "x": 8, "y": 8}, ...]},  // ten, units of 90 CPI
//      "buttonCount": 11,            // byte 0 of the button block
//      "buttons": [                  // sixteen, device order; "described": index < buttonCount
//        {"index": 0, "described": true, "code": 1, "function": "left click",
//         "params": [0, 0, 0]},
//        // plus, by code: 11/12 "wheel"; 14 "keyValue1", "keyValue2",
//        // "disabled"; 15 "modifier", "key1", "key2"; 16 "key";
//        // 17 "macroArea", "macroLength" (bytes); 18 "loopCount", "delay"
//        ...],
//      "macroAreas": [               // five
//        {"area": 0, "address": 209,
//         "length": 33,              // bytes, from the buttons that use the area; 0 if none
//         "buttons": [3],            // described buttons whose macro is this area
//         "consistent": true,        // those buttons agree on the length
//         "overflow": false,         // the length exceeds the 384-byte area
//         "actions": [               // length / 3 entries
//           {"type": 4, "kind": "key", "down": true, "bytes": [132, 4, 0],
//            "value1": 4, "value2": 0, "usage": 4, "extended": 0},
//           // kinds: "empty" (type 0), "mouse button" ("button", "buttonIndex"),
//           // "pointer move" ("x", "y"), "wheel" ("wheel", "wheelIndex"),
//           // "key" ("usage", "extended"), "media key" ("value"),
//           // "delay" ("units", "ms"), "loop" ("count"), "unknown"
//           ...]},
//        ...],
//      "light": {"address": 2177, "red": 255, "green": 0, "blue": 0,
//                "brightness": 1, "breathSpeed": 0, "breathSeconds": 5,
//                "bytes": [0, 255, 255, 1, 0, 5]}},
//     ...]
// }
#include "standins/virtualmouse/memory_dump.h"

#include <cstdio>
#include <sstream>

namespace velkoran::standins {

using nlohmann::json;

namespace {

// Maps a button's function code to its label; codes 6 and 7, and any code above 18, fall to
// "unknown". Code 14 depends on its last two parameters: 0, 0 gives "disabled", anything else
// "consumer key".
const char* functionName(unsigned code, unsigned p2, unsigned p3) {
    switch (code) {
    case 0:
        return "none";
    case 1:
        return "left click";
    case 2:
        return "right click";
    case 3:
        return "middle click";
    case 4:
        return "back";
    case 5:
        return "forward";
    case 8:
        return "cpi loop";
    case 9:
        return "cpi down";
    case 10:
        return "cpi up";
    case 11:
        return "scroll up";
    case 12:
        return "scroll down";
    case 13:
        return "profile switch";
    case 14:
        return p2 == 0 && p3 == 0 ? "disabled" : "consumer key";
    case 15:
        return "key combination";
    case 16:
        return "single key";
    case 17:
        return "macro";
    case 18:
        return "fire key";
    default:
        return "unknown";
    }
}

// Decodes one 3-byte macro entry. Bit 7 of byte 0 is the down flag and the low seven bits are the
// type; value is bytes 1 and 2 read little-endian. For example, bytes 132, 4, 0 give type 4
// ("key"), down, usage 4. Bytes 6, 44, 1 give a delay of 44 + 256 = 300 units, 3000 ms.
json decodeAction(const uint8_t* entry) {
    const unsigned type = entry[0] & 0x7F;
    const unsigned value1 = entry[1], value2 = entry[2];
    const unsigned value = value1 | value2 << 8;
    json action = {{"type", type},
                   {"down", (entry[0] & 0x80) != 0},
                   {"bytes", {entry[0], entry[1], entry[2]}},
                   {"value1", value1},
                   {"value2", value2}};
    switch (type) {
    case 0:
        action["kind"] = "empty";
        break;
    case 1:
        action["kind"] = "mouse button";
        action["button"] = value1;
        action["buttonIndex"] = value2;
        break;
    case 2:
        action["kind"] = "pointer move";
        action["x"] = value1;
        action["y"] = value2;
        break;
    case 3:
        action["kind"] = "wheel";
        action["wheel"] = value1;
        action["wheelIndex"] = value2;
        break;
    case 4:
        action["kind"] = "key";
        action["usage"] = value1;
        action["extended"] = value2;
        break;
    case 5:
        action["kind"] = "media key";
        action["value"] = value;
        break;
    case 6:
        action["kind"] = "delay";
        action["units"] = value;
        action["ms"] = value * 10;
        break;
    case 7:
        action["kind"] = "loop";
        action["count"] = value;
        break;
    default:
        action["kind"] = "unknown";
        break;
    }
    return action;
}

// Every block of a slot lies at the same offset from the slot's base, slot * kSlotDistance. The
// addresses put in the JSON include that base, so they are absolute positions in the memory.
json decodeSlot(const MouseState& state, unsigned slot) {
    const uint8_t* memory = state.memory.data();
    const std::size_t base = slot * kSlotDistance;
    json result = {{"slot", slot}, {"name", slot == 0 ? "Mode1" : "Mode2"}};

    // The CPI block holds the level count at byte 0, the current index at byte 1, then ten levels
    // of three bytes (enabled, x, y) from byte 2. For example, level 9 is bytes 29 to 31.
    const uint8_t* cpi = memory + kCpiAddress + base;
    json levels = json::array();
    for (int k = 0; k < 10; ++k)
        levels.push_back(
            {{"enabled", cpi[2 + 3 * k]}, {"x", cpi[3 + 3 * k]}, {"y", cpi[4 + 3 * k]}});
    result["cpi"] = {{"address", kCpiAddress + base},
                     {"levelCount", cpi[0]},
                     {"currentIndex", cpi[1]},
                     {"levels", levels}};

    // The button block holds the count at byte 0, then kButtonEntries entries of kButtonEntrySize
    // bytes from byte 1. Only the first four bytes of each entry are read. Every entry is decoded,
    // and an entry counts as described only when its index is below the count byte.
    const uint8_t* buttonBlock = memory + kButtonAddress + base;
    result["buttonCount"] = buttonBlock[0];
    json buttons = json::array();
    for (std::size_t i = 0; i < kButtonEntries; ++i) {
        const uint8_t* b = buttonBlock + 1 + kButtonEntrySize * i;
        const unsigned code = b[0], p1 = b[1], p2 = b[2], p3 = b[3];
        json button = {{"index", i},
                       {"described", i < buttonBlock[0]},
                       {"code", code},
                       {"function", functionName(code, p2, p3)},
                       {"params", {p1, p2, p3}}};
        switch (code) {
        case 11:
        case 12:
            button["wheel"] = p1;
            break;
        case 14:
            button["keyValue1"] = p2;
            button["keyValue2"] = p3;
            button["disabled"] = p2 == 0 && p3 == 0;
            break;
        case 15:
            button["modifier"] = p1;
            button["key1"] = p2;
            button["key2"] = p3;
            break;
        case 16:
            button["key"] = p2;
            break;
        case 17:
            button["macroArea"] = p1;
            // The length is little-endian over the second and third parameters: for example, 33, 0
            // gives 33 bytes.
            button["macroLength"] = p2 | p3 << 8;
            break;
        case 18:
            button["loopCount"] = p1;
            button["delay"] = p2 | p3 << 8;
            break;
        default:
            break;
        }
        buttons.push_back(std::move(button));
    }
    result["buttons"] = buttons;

    // The areas carry no length of their own: the buttons that play a macro
    // say how many bytes of its area are meant.
    json areas = json::array();
    // The area's length is the longest one given by any described code-17 button that names it;
    // differing lengths clear consistent. For example, buttons 3 and 5 on area 0 with 33 and 30
    // bytes give length 33, consistent false and eleven actions. Areas with no such button get
    // length 0 and no actions.
    for (std::size_t k = 0; k < kMacroAreas; ++k) {
        const std::size_t address = kMacroAddress + k * kMacroAreaSize + base;
        json users = json::array();
        std::optional<unsigned> length;
        bool consistent = true;
        for (const auto& button : buttons) {
            if (!button["described"].get<bool>() || button["code"] != 17 ||
                button["macroArea"] != k)
                continue;
            users.push_back(button["index"]);
            const unsigned bytes = button["macroLength"];
            if (length && *length != bytes)
                consistent = false;
            if (!length || bytes > *length)
                length = bytes;
        }
        const unsigned used = length.value_or(0);
        const bool overflow = used > kMacroAreaSize;
        // Decoding stops at the area's end even when the length is larger, so it never reads into
        // the next area. overflow records that case separately. A length that is not a multiple of
        // three drops the trailing bytes: 34 bytes give 11 entries.
        const std::size_t entries = std::min<std::size_t>(used, kMacroAreaSize) / 3;
        json actions = json::array();
        for (std::size_t j = 0; j < entries; ++j)
            actions.push_back(decodeAction(memory + address + 3 * j));
        areas.push_back({{"area", k},
                         {"address", address},
                         {"length", used},
                         {"buttons", users},
                         {"consistent", consistent},
                         {"overflow", overflow},
                         {"actions", actions}});
    }
    result["macroAreas"] = areas;

    // The colour bytes are stored inverted: a stored 0 reads as 255. The uint8_t cast keeps the
    // result in 0 to 255, since ~ on the promoted int would be negative. The raw bytes stay in
    // "bytes".
    const uint8_t* led = memory + kLedAddress + base;
    result["light"] = {{"address", kLedAddress + base},
                       {"red", uint8_t(~led[0])},
                       {"green", uint8_t(~led[1])},
                       {"blue", uint8_t(~led[2])},
                       {"brightness", led[3]},
                       {"breathSpeed", led[4]},
                       {"breathSeconds", led[5]},
                       {"bytes", {led[0], led[1], led[2], led[3], led[4], led[5]}}};
    return result;
}

// Uppercase, at least two digits, such as 0x0A. The buffer holds values up to 0xFFFF; any longer
// text would be cut by snprintf.
std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

} // namespace

// The report rate code is 1000 divided by the rate in hertz, for the four codes listed; any other
// code gets a null rate. The active slot byte is passed through unchecked.
json dumpJson(const MouseState& state, bool stored) {
    const unsigned rateCode = state.memory[kReportRateAddress];
    json hz = nullptr;
    switch (rateCode) {
    case 8:
        hz = 125;
        break;
    case 4:
        hz = 250;
        break;
    case 2:
        hz = 500;
        break;
    case 1:
        hz = 1000;
        break;
    default:
        break;
    }
    const DeviceStatus& s = state.status;
    return {{"memorySize", kMemorySize},
            {"stored", stored},
            {"activeSlot", state.memory[kActiveSlotAddress]},
            {"reportRate", {{"code", rateCode}, {"hz", hz}}},
            {"status",
             {{"memoryWrites", s.memoryWrites},
              {"sessionsOpened", s.sessionsOpened},
              {"sessionsClosed", s.sessionsClosed},
              {"sessionOpen", s.sessionOpen != 0},
              {"applyCount", s.applyCount},
              {"lastApply", {s.lastApplyP1, s.lastApplyP2}},
              {"writesOutsideSession", s.writesOutsideSession},
              {"applyWhileSessionOpen", s.applyWhileSessionOpen},
              {"sessionsOpenedTwice", s.sessionsOpenedTwice}}},
            {"slots", {decodeSlot(state, 0), decodeSlot(state, 1)}}};
}

// Built from dumpJson's output rather than the memory, so the text shows exactly the decoding the
// JSON gives. The first line marks memory that was never stored.
std::string dumpText(const MouseState& state, bool stored) {
    const json dump = dumpJson(state, stored);
    std::ostringstream out;
    if (!stored)
        out << "Blank memory: nothing was ever written to this mouse.\n";
    const unsigned active = dump["activeSlot"];
    out << "Active slot: " << active
        << (active == 0   ? " (Mode1)"
            : active == 1 ? " (Mode2)"
                          : " (invalid)")
        << "\n";
    const auto& rate = dump["reportRate"];
    out << "Report rate: ";
    if (rate["hz"].is_null())
        out << "unknown";
    else
        out << rate["hz"].get<unsigned>() << " Hz";
    out << " (code " << rate["code"].get<unsigned>() << ")\n";
    const auto& status = dump["status"];
    out << "Requests taken: " << status["memoryWrites"].get<unsigned>() << " memory writes, "
        << status["sessionsOpened"].get<unsigned>() << " write sessions opened and "
        << status["sessionsClosed"].get<unsigned>() << " closed"
        << (status["sessionOpen"].get<bool>() ? " (one still open)" : "") << ", "
        << status["applyCount"].get<unsigned>() << " take-over commands";
    // The last take-over parameters mean nothing before the first take-over, so they are shown
    // only after one.
    if (status["applyCount"].get<unsigned>() > 0)
        out << " (last " << status["lastApply"][0].get<unsigned>() << ", "
            << status["lastApply"][1].get<unsigned>() << ")";
    out << "\n";
    out << "Sequence faults: " << status["writesOutsideSession"].get<unsigned>()
        << " memory writes outside a write session, "
        << status["applyWhileSessionOpen"].get<unsigned>()
        << " take-over commands while a session was open, "
        << status["sessionsOpenedTwice"].get<unsigned>() << " sessions opened while one was open\n";

    for (const auto& slot : dump["slots"]) {
        out << "\n" << slot["name"].get<std::string>() << "\n";
        const auto& cpi = slot["cpi"];
        out << "  CPI: " << cpi["levelCount"].get<unsigned>() << " levels in use, current "
            << cpi["currentIndex"].get<unsigned>() << " (units of 90 CPI)\n";
        int k = 0;
        for (const auto& level : cpi["levels"]) {
            // enabled is compared as a number, so any non-zero byte prints as on.
            out << "    level " << k++ << ": " << (level["enabled"] != 0 ? "on " : "off") << "  X "
                << level["x"].get<unsigned>() << "  Y " << level["y"].get<unsigned>() << "\n";
        }
        out << "  Buttons (" << slot["buttonCount"].get<unsigned>() << " described):\n";
        for (const auto& button : slot["buttons"]) {
            // Entries past the count only when something stands there.
            if (!button["described"].get<bool>() && button["code"] == 0 &&
                button["params"] == json::array({0, 0, 0}))
                continue;
            const auto& p = button["params"];
            out << "    " << button["index"].get<unsigned>() << ": "
                << button["function"].get<std::string>() << " (code "
                << button["code"].get<unsigned>() << ", " << hex(p[0]) << " " << hex(p[1]) << " "
                << hex(p[2]) << ")";
            // Only code-17 buttons carry macroArea, so only macro buttons show their area and
            // length.
            if (button.contains("macroArea"))
                out << ", area " << button["macroArea"].get<unsigned>() << ", "
                    << button["macroLength"].get<unsigned>() << " bytes";
            if (!button["described"].get<bool>())
                out << " (past the button count)";
            out << "\n";
        }
        out << "  Macro areas:\n";
        // An area with no described button using it prints as unused, whatever bytes its memory
        // holds, since nothing says how much of it is meant.
        for (const auto& area : slot["macroAreas"]) {
            out << "    area " << area["area"].get<unsigned>() << " at "
                << area["address"].get<unsigned>() << ": ";
            if (area["buttons"].empty()) {
                out << "unused\n";
                continue;
            }
            out << area["length"].get<unsigned>() << " bytes, used by button";
            for (const auto& user : area["buttons"])
                out << " " << user.get<unsigned>();
            if (!area["consistent"].get<bool>())
                out << " (the buttons disagree on the length)";
            if (area["overflow"].get<bool>())
                out << " (longer than the area)";
            out << "\n";
            for (const auto& action : area["actions"]) {
                const std::string kind = action["kind"];
                out << "      " << kind;
                // Keys show their usage and direction, delays their milliseconds and loops their
                // count. Other non-empty kinds show their two raw value bytes and direction.
                if (kind == "key")
                    out << " " << hex(action["usage"]) << (action["down"] ? " down" : " up")
                        << (action["extended"] != 0 ? " (extended)" : "");
                else if (kind == "delay")
                    out << " " << action["ms"].get<unsigned>() << " ms";
                else if (kind == "loop")
                    out << " x" << action["count"].get<unsigned>();
                else if (kind != "empty")
                    out << " " << hex(action["value1"]) << " " << hex(action["value2"])
                        << (action["down"] ? " down" : " up");
                out << "\n";
            }
        }
        const auto& light = slot["light"];
        // The colour printed is already the inverted stored value from decodeSlot.
        out << "  Light: colour " << light["red"].get<unsigned>() << ", "
            << light["green"].get<unsigned>() << ", " << light["blue"].get<unsigned>()
            << ", brightness " << light["brightness"].get<unsigned>() << ", breathing speed "
            << light["breathSpeed"].get<unsigned>() << ", period "
            << light["breathSeconds"].get<unsigned>() << " s\n";
    }
    return out.str();
}

} // namespace velkoran::standins
