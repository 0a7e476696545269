/*
 * Defines two plain globals with their values before start-up sets them.
 */
#include "app/startonly.h"

bool statisticsAtStart = false;
int lensOptimization = 1;
