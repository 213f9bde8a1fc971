// Stand-in of the platform control: answers the application-ready report
// with a result the simulation sets.
#include <vxpfc/vxplatformcontrol.h>
#include <platformsim/platformsim.h>

#include <atomic>

namespace {

// Atomic because the result can be set in one thread while the sequencer's worker thread reports
// readiness.
std::atomic<int> g_appReadyResult { 0 };

class PlatformControlImpl : public vxplfctrl::VXPlatformControl
{
};

vxplfctrl::VXPlatformControl* object()
{
    // Never deleted, so a pointer from an earlier fetch stays valid after later fetches are
    // refused.
    static PlatformControlImpl* o = new PlatformControlImpl;
    return o;
}

} // namespace

namespace vxplfctrl {

VXPlatformControl* VXPlatformControl::GetInstance()
{
    return platformsim::detail::fetch(platformsim::Component::PlatformControl) ? object() : nullptr;
}

// Destroys nothing, since callers share one object; it records whether the pointer was non-null
// and hands the same pointer back.
VXPlatformControl* VXPlatformControl::ReleaseInstance(VXPlatformControl* instance)
{
    platformsim::recordCall(
        QStringLiteral("VXPlatformControl::ReleaseInstance"), { instance != nullptr }, QVariant());
    return instance;
}

int VXPlatformControl::PFC_AppReady2CtrlReverse(int arg)
{
    // Read once, so the recorded and the returned result agree even if setAppReadyResult runs in
    // between.
    const int result = g_appReadyResult.load();
    platformsim::recordCall(
        QStringLiteral("VXPlatformControl::PFC_AppReady2CtrlReverse"), { arg }, result);
    return result;
}

VXPlatformControl::~VXPlatformControl() = default;

} // namespace vxplfctrl

namespace platformsim {

void setAppReadyResult(int result)
{
    g_appReadyResult.store(result);
}

void resetPlatformControl()
{
    g_appReadyResult.store(0);
}

} // namespace platformsim
