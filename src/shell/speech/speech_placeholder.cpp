// Replaced by the speech layer.
