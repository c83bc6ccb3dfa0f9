/*
 * Gives the abstract presenter its out-of-line virtual destructor.
 */
#include "Utilities/Alerts/AlertPresenter.h"

AlertPresenter::~AlertPresenter() = default;
