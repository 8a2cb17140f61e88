#pragma once
// The pages of a table being built, made present by a thread of their own a little ahead of the rows
// written into them. Where a virtual machine's host backs the guest's memory only as it is first used,
// a fresh page costs as much as encoding the rows it holds; the one thread that fills a conversion's
// tables sets its pace, and is spared that wait.
//
// Only a hint: a page not yet made present when its first row comes is faulted in by the writer as
// without it.

#include <cstddef>
#include <cstdint>

namespace kivDbPagesAhead {

// Asks for the pages of [from, from + length) to be made present, after those asked for before; from
// lies on a page boundary.
void ask(std::uint8_t* from, std::size_t length);
// Before the memory at [start, start + length) moves or is given back: what was asked for within it is
// dropped, and a page of it still being made present is waited for.
void forget(const std::uint8_t* start, std::size_t length);

} // namespace kivDbPagesAhead
