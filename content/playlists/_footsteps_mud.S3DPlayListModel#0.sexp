; Footsteps on mud: walking (s1) and running (s3) takes for each foot,
; the weight shift and the fall. Included by every level that has such a floor.
(playlist
  (name _footsteps_mud)
  (repeat none)
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/mud) (name foot_mud_s1_L_a) (extension m4a)))
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/mud) (name foot_mud_s1_L_b) (extension m4a)))
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/mud) (name foot_mud_s1_L_c) (extension m4a)))
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/mud) (name foot_mud_s1_R_a) (extension m4a)))
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/mud) (name foot_mud_s1_R_b) (extension m4a)))
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/mud) (name foot_mud_s1_R_c) (extension m4a)))
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/mud) (name foot_mud_s3_L_a) (extension m4a)))
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/mud) (name foot_mud_s3_L_b) (extension m4a)))
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/mud) (name foot_mud_s3_L_c) (extension m4a)))
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/mud) (name foot_mud_s3_R_a) (extension m4a)))
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/mud) (name foot_mud_s3_R_b) (extension m4a)))
  (sound
    (spatialized false)
    (preload true)
    (bundle (path quorrel_sounds/footsteps/mud) (name foot_mud_s3_R_c) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/footsteps/mud) (name foot_mud_shuffle) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/footsteps/mud) (name trip_mud) (extension m4a)))
)
