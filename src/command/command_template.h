// The area command: a command given after -! or -!+, run once per area with
// the area's tag and paths filled into its placeholders.
#pragma once

struct CommandTemplate;

// Runs the command for one area and waits for it. False when the command
// line could not be formed or the process not started (the latter
// reported as "! Failed command: %s").
bool RunAreaCommand(const CommandTemplate* command_template, const char* tag, const char* path);
