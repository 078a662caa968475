#pragma once

#include "tables/check/TableRepair.h"

namespace quillora::check {

// Writes `out` (a .dbf that does not exist yet) as a sound table of the structure of `path`:
// the same header (version, language driver, field descriptors), a memo file of the same block
// size when it has memo fields, the production .mdx with every tag whose header can be read and
// the .ndx (named after the new table, the only name under which an .ndx goes with it), the
// indexes rebuilt from the saved records. A record is copied byte for byte: only a value that
// cannot be read is left empty and memo pointers are renumbered into the new memo file, where
// each memo goes with the bytes it had. What could not be saved whole is named in `lost`: a
// value, a memo (unreadable, cut by the end of its file, or shared with another record), a
// record past the end of a truncated file, an index tag.
// The family is written under temporary names beside `out` and renamed into place when whole,
// the table last, so that `out` names either nothing or the whole copy; the original is only
// read. On failure nothing of `out` is left behind (FileError thrown).
RepairOutcome copyDbaseTable(const QString& path, const QString& out, const CheckProgress& progress);

}  // namespace quillora::check
