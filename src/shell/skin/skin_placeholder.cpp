// Replaced by the skinned controls.
