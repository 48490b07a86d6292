; Footsteps on wood: walking (s1) and running (s3) takes for each foot,
; the weight shift and the fall. Included by every level that has such a floor.
(playlist
  (name _footsteps_wood)
  (repeat none)
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/wood) (name foot_wood_s1_L_a) (extension m4a)))
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/wood) (name foot_wood_s1_L_b) (extension m4a)))
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/wood) (name foot_wood_s1_L_c) (extension m4a)))
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/wood) (name foot_wood_s1_R_a) (extension m4a)))
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/wood) (name foot_wood_s1_R_b) (extension m4a)))
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/wood) (name foot_wood_s1_R_c) (extension m4a)))
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/wood) (name foot_wood_s3_L_a) (extension m4a)))
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/wood) (name foot_wood_s3_L_b) (extension m4a)))
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/wood) (name foot_wood_s3_L_c) (extension m4a)))
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/wood) (name foot_wood_s3_R_a) (extension m4a)))
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/wood) (name foot_wood_s3_R_b) (extension m4a)))
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/wood) (name foot_wood_s3_R_c) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/footsteps/wood) (name foot_wood_shuffle) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/footsteps/wood) (name trip_wood) (extension m4a)))
)
