/*
 * Defines the logging categories the other code writes to. Each starts at QtInfoMsg, so debug
 * messages are dropped until a rule enables them, while info and warnings pass.
 */
#include "core/logging.h"

Q_LOGGING_CATEGORY(lcCore, "vellora.core", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPrefs, "vellora.prefs", QtInfoMsg)
Q_LOGGING_CATEGORY(lcData, "vellora.data", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSync, "vellora.sync", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAccount, "vellora.account", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNimbo, "vellora.nimbo", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApp, "vellora.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "vellora.ui", QtInfoMsg)
Q_LOGGING_CATEGORY(lcChannel, "vellora.channel", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMail, "vellora.mail", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlatform, "vellora.platform", QtInfoMsg)
