; The voices of one creature: idle, snarl, chase, search and attack.
(playlist
  (name _monster_hound)
  (repeat none)
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/monsters) (name hound_idle) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/monsters) (name hound_aware) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/monsters) (name hound_chase) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/monsters) (name hound_sniff) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/monsters) (name hound_attack) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/monsters) (name dilemma_girl_monsterprox) (extension m4a)))
)
