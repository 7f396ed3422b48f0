#include "commands/handlers.h"
