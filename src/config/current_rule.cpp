#include "config/current_rule.h"

CurrentRuleRecord CurrentRule;
