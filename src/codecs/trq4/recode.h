// SPDX-License-Identifier: MIT
// The kept frame of a TRQ4 compressor and its recoding (the private ICM_TAVRIN_RECODE
// message): the last frame coded, its bytes and the planes a decoder reconstructs from
// them, and a picture that differs from its source in the first and last line pairs
// recoded from them. Every line pair's segments have fixed sizes and a pair predicts
// only from the pair above it, so a recoded frame is the kept one with the pairs whose
// codes may differ written anew: the first pair and those below it down to where the
// reconstruction equals the kept one again, and the last pair.
#pragma once

#include "codecs/trq4/trq4_instance.h"
#include "tavrin/messages.h"

namespace tv {

// Before a frame of `in` is compressed with the message's switch on: the kept frame's
// memory for this size (what was kept is dropped), and the encoder pointed at the blocks
// that receive the frame's converted line pairs and its reconstruction
// (EncoderBuffers::keepInput and recon); false when the memory cannot be had, and then
// nothing is kept.
bool PrepareKeep(Trq4Instance* inst, const BITMAPINFOHEADER& in);
// Keeps the frame just coded into `frame` from `in` (after PrepareKeep pointed the encoder at
// its blocks and the compression answered ICERR_OK).
void KeepFrame(Trq4Instance* inst, const BITMAPINFOHEADER& in, const void* frame);
// Whether a frame is kept.
bool FrameKept(const Trq4Instance* inst);

// Releases what is kept, if anything.
void ReleaseKeptFrame(Trq4Instance* inst);

// ICM_TAVRIN_RECODE_KEPT: the verdict of the corner check on the kept frame and, with
// r.rgb given, its whole picture. ICERR_ERROR when nothing is kept.
LRESULT AnswerKept(Trq4Instance* inst, TAVRIN_RECODE& r);

// ICM_TAVRIN_RECODE_RETRY of a frame whose formats passed the compression check, in the
// open sequence: ICERR_ERROR when nothing is kept, ICERR_BADFORMAT for another input
// format or code size than the kept frame's.
LRESULT RecodeFrame(Trq4Instance* inst, const ICCOMPRESS& c, TAVRIN_RECODE& r);

}  // namespace tv
