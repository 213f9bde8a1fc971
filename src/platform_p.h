// The device platform's declarations that the library uses, behind one
// header: the application framework (vxappframework::ModuleManager,
// ServiceManager, ActivityManager, _ModuleInfo, ActivityInfo_), the platform
// control (vxplfctrl::VXPlatformControl) and the property store
// (property_get, property_set, PROPERTY_VALUE_MAX).
//
// A device SDK that names its headers otherwise brings them all with one
// header of its own, given at configure time as
// -DZUDURERED_PLATFORM_HEADER=path/to/vendor_platform.h; the build then
// includes that file in place of the list below.
#pragma once

#ifdef ZUDURERED_PLATFORM_HEADER
#include ZUDURERED_PLATFORM_HEADER
#else
#include <appframework/activitymanager.h>
#include <appframework/moduleinfo.h>
#include <appframework/modulemanager.h>
#include <appframework/servicemanager.h>
#include <cutils/properties.h>
#include <vxpfc/vxplatformcontrol.h>
#endif
