// The desk host's exit statuses, every mode's: what a script that runs it
// can tell apart.
#pragma once

namespace zudhost {

// Done: the start-up complete, the check clean, nothing slower.
constexpr int kExitDone = 0;
// Done, but the answer is "no": a run timed out, a start-up read back is
// truncated or has lines it could not read, --check --strict found
// warnings, --compare found B worse (stats/abgate.h: fails more often, slower, a
// stage missing).
constexpr int kExitFailed = 1;
// Input it cannot read or options it does not take (with a message).
constexpr int kExitBadInput = 2;
// An output (--events, --chart, --trace, --rows or standard output) that
// could not be written in full.
constexpr int kExitUnwritten = 3;
// A start-up, run or read back (--log, --follow), in which a boot stage gave
// up waiting or a hibernation stage was refused or failed: it ran to its
// end, but a script must be able to tell it from a good one. It takes the
// place of kExitDone and kExitFailed (the start-up is also cut or timed
// out), never of bad input, an output not written or a signal.
constexpr int kExitStageGaveUp = 4;
// Ended by a signal: this plus the signal's number, as a shell gives for a
// process the signal's default action ended.
constexpr int kExitSignalBase = 128;

} // namespace zudhost
