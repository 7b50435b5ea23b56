// One instance of a look-and-feel per process: created by the first editor
// resources holder (KRMSharedLooks) and deleted with the last, so that views
// may keep the pointer for their whole life. Message thread only.
#pragma once

namespace VELTRUM
{
template <typename Look>
class KRMProcessWideLook
{
public:
    /** Creates the instance when there is none; does nothing otherwise. */
    static void createInstance()
    {
        if (slot() == nullptr)
            slot() = new Look();
    }
    /** The instance; null before createInstance and after deleteInstance. */
    static Look* getInstance() noexcept { return slot(); }
    /** Deletes the instance, if any; the pointer is clear while it goes. */
    static void deleteInstance()
    {
        auto* look = slot();
        slot() = nullptr;
        delete look;
    }

private:
    static Look*& slot() noexcept
    {
        static Look* instance = nullptr;
        return instance;
    }
};
} // namespace VELTRUM
