/*
 * Declares the platform control as an abstract-style interface whose instances come from
 * GetInstance, which can return null.
 */
#pragma once

namespace vxplfctrl {

class VXPlatformControl
{
public:
    static VXPlatformControl* GetInstance();
    static VXPlatformControl* ReleaseInstance(VXPlatformControl* instance);

    virtual int PFC_AppReady2CtrlReverse(int arg);
    virtual ~VXPlatformControl();

protected:
    VXPlatformControl() = default;
};

} // namespace vxplfctrl
