#pragma once

// How far one of the agent's tool steps got.
enum class ToolExecutionStatus {
    pending,
    executing,
    completed,
    failed,
};
