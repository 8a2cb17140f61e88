#pragma once
// Keys typed into a virtual-I/O terminal in Linux mode go to the program on the target, as vio commands
// "input add" with the characters written so that the command's reader gives back every byte unchanged.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The vio commands that carry the characters, each at most a little over 30 characters long.
std::vector<std::string> vioInputCommands(std::string_view characters);

// Runs the commands in order through the virtual-I/O object's command operation (null for success, an
// error text for failure); false at the first failure.
using VioExecute = std::function<const char*(const char* command)>;
bool sendVioInput(std::string_view characters, const VioExecute& execute);

// The cursor keys in Linux mode: Up, Down, Right and Left as the escape sequences a console expects.
enum class LinuxKey { up, down, right, left };
const char* linuxKeyText(LinuxKey key);
