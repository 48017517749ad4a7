// The controller self-test's checks of long dictation in live pieces on the
// run's controller, without a speech engine: every line the controller would
// send to the worker is recorded and answered with fabricated replies, and
// the checks pin down when pieces are cut, their size, how a committed piece
// moves the cursor, the final piece, Escape with a piece in flight, and a
// failed long take kept in Recovery. Runs only where long dictation is
// supported; main thread only.
#pragma once

namespace tavrin {

class SettingsSelfTestContext;

void runLivePieceChecks(SettingsSelfTestContext& context);

}  // namespace tavrin
