#include "plugin/KRMUIEventLibrary.h"
