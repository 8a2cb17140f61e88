#pragma once
// What the "Breakpoint attributes" dialog decides, without widgets: the type of one breakpoint (software
// or hardware), and the service (halt the CPU or execute the monitor) with the monitor priority, which
// are global per breakpoint type and live in the debug-resource layer's service word. The dialog only
// edits the values; the code window applies them.

#include <cstdint>
#include <functional>
#include <string>

class KivBrkAttrEditModel {
public:
    enum Service { HaltCpu = 0, ExecuteMonitor = 1 };
    enum Type { Software = 0, Hardware = 1 };
    // What OK came to.
    enum class Ok { Closed, Invalid, Kept };

    // The radio groups and the priority field from attribute and serviceWord.
    void initDialog();
    bool priorityEnabled() const { return service == ExecuteMonitor; }
    // A type radio switches the service to that type's global service.
    void chooseType(int chosen);
    void chooseService(int chosen) { service = chosen; }
    // The priority field's text: false (and the validation message in error) unless a number 1 .. 255.
    bool setPriorityText(const std::string& text, std::string& error);
    // OK with the priority already validated: asks confirm (Yes true) before a change of the service word;
    // on Closed attribute and serviceWord hold the new values.
    Ok ok(const std::function<bool()>& confirm);

    int service = -1;
    int priority = 0;
    int type = -1;
    std::uint32_t address = 0;
    std::uint8_t attribute = 0;
    std::uint32_t serviceWord = 0xC0000001;

private:
    static std::uint32_t haltBit(int type) { return type == Hardware ? 1u << 30 : 1u << 31; }
};

inline constexpr const char* serviceChangeText =
    "This change in service type will affect all breakpoints.\nDo you want to continue?";
inline constexpr const char* serviceChangeCaption = "Global breakpoint service type change";
inline constexpr const char* enterIntegerText = "Please enter an integer.";
inline constexpr const char* priorityRangeText = "Please enter an integer between 1 and 255.";
