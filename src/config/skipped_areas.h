// The area lines of the configuration that name no area to link: NetArea,
// BadArea, DupeArea and LocalArea lines, and EchoArea lines marked -0
// (passthrough). Their tags are kept so that a program asked for one of
// them can say what it is instead of that there is no such area.
#pragma once

#include <cstdint>

enum class SkippedKind : uint8_t { kNetArea, kBadArea, kDupeArea, kLocalArea, kPassthrough };

// Keeps tag (cut to the longest tag an area keeps) with its kind; a tag
// already kept keeps its first kind. When memory runs out the tag is not
// kept, and nothing is reported: the lookup is only for a better report.
void RememberSkippedArea(const char* tag, SkippedKind kind);

// The tag as the skipped line spells it, with its kind in *kind, for tag
// (letter case ignored); null when no skipped line has it.
const char* FindSkippedArea(const char* tag, SkippedKind* kind);

// What the line is, as the reports say it: "is a NetArea; only EchoArea
// lines are linked", "is a passthrough area".
const char* SkippedAreaText(SkippedKind kind);

// Forgets every kept tag (idempotent).
void ClearSkippedAreas();
