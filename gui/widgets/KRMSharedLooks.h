// The editor's three process-wide looks (main, mixer, dialog), alive while at
// least one holder is: every plug-in instance's editor side keeps one for as
// long as any of its views may use the looks. The first holder creates them
// in that order and hands the dialog look to the dialog seam; the last one
// takes it back from the seam and deletes the main look, then the mixer
// look, then the dialog look. Message thread.
#pragma once

namespace VELTRUM
{
class KRMSharedLooks
{
public:
    KRMSharedLooks();
    ~KRMSharedLooks();
    KRMSharedLooks (const KRMSharedLooks&) = delete;
    KRMSharedLooks& operator= (const KRMSharedLooks&) = delete;

    /** How many holders live now. */
    static int holders() noexcept;
};
} // namespace VELTRUM
