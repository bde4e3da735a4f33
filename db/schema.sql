-- Shared tables of the rank board. Text columns are GBK. The published client
-- account only calls the procedures of db/procedures.sql (see db/grants.sql).
-- Every table has a primary key, so the schema also loads on a Galera cluster
-- (wsrep_mode=REQUIRED_PRIMARY_KEY); where the operator's tools or the
-- procedures read a table with SELECT *, the key is an invisible column.

CREATE TABLE `user` (
  `User_id` VARCHAR(64) NOT NULL,
  `User_password` VARCHAR(255) NOT NULL DEFAULT '',
  `User_wenti` VARCHAR(128) NOT NULL DEFAULT '',
  `User_mibao` VARCHAR(255) NOT NULL DEFAULT '',
  `User_jifen` VARCHAR(32) NOT NULL DEFAULT '0',
  `User_tuijian` VARCHAR(64) NOT NULL DEFAULT '',
  `User_qiandao` VARCHAR(32) NOT NULL DEFAULT '',
  `User_zhuangtai` VARCHAR(16) NOT NULL DEFAULT '下线',
  `User_tishi` TEXT NULL,
  `User_name` VARCHAR(64) NOT NULL DEFAULT '',
  `User_fuwuqi` VARCHAR(64) NOT NULL DEFAULT '',
  PRIMARY KEY (`User_id`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

-- Column order matters: the board reads "select * from fuwu" by position.
CREATE TABLE `fuwu` (
  `id` INT NOT NULL AUTO_INCREMENT,
  `fuwuqi` VARCHAR(64) NOT NULL DEFAULT '',
  `fenduan` VARCHAR(32) NOT NULL DEFAULT '',
  `weizhi` VARCHAR(32) NOT NULL DEFAULT '',
  `qq` VARCHAR(32) NOT NULL DEFAULT '',
  `weixin` VARCHAR(64) NOT NULL DEFAULT '',
  `geyan` VARCHAR(512) NOT NULL DEFAULT '',
  `tuijian` VARCHAR(32) NOT NULL DEFAULT '',
  PRIMARY KEY (`id`),
  -- One entry per server and role name, whoever races to publish it.
  UNIQUE KEY `fuwu_owner` (`weixin`, `fuwuqi`),
  KEY `fuwu_tuijian` (`tuijian`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

CREATE TABLE `Jifen` (
  `qiandao` VARCHAR(32) NOT NULL DEFAULT '0',
  `time` VARCHAR(32) NOT NULL DEFAULT '0',
  `zhituijian` VARCHAR(32) NOT NULL DEFAULT '0',
  `fabu` VARCHAR(32) NOT NULL DEFAULT '0',
  `xiugai` VARCHAR(32) NOT NULL DEFAULT '0',
  `zhuce` VARCHAR(32) NOT NULL DEFAULT '0',
  `tuijian` VARCHAR(32) NOT NULL DEFAULT '0',
  `kg` VARCHAR(16) NOT NULL DEFAULT '',
  `tv_row` INT NOT NULL AUTO_INCREMENT INVISIBLE,
  PRIMARY KEY (`tv_row`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

CREATE TABLE `zdy` (
  `zdy_fuwuqi` TEXT NULL,
  `zdy_gonggao` TEXT NULL,
  `zdy_1` TEXT NULL,
  `zdy_2` TEXT NULL,
  `zdy_3` TEXT NULL,
  `zdy_4` TEXT NULL,
  `zdy_5` TEXT NULL,
  `gl` TEXT NULL,
  `ts_1` TEXT NULL,
  `ts_2` TEXT NULL,
  `ts_3` TEXT NULL,
  `tv_row` INT NOT NULL AUTO_INCREMENT INVISIBLE,
  PRIMARY KEY (`tv_row`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

CREATE TABLE `advert` (
  `advert_name` VARCHAR(255) NOT NULL DEFAULT '',
  `advert_url` VARCHAR(1024) NOT NULL DEFAULT '',
  `tv_row` INT NOT NULL AUTO_INCREMENT INVISIBLE,
  PRIMARY KEY (`tv_row`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

-- Row count of the board, kept in the same transaction as the writes by
-- whatever adds or removes an entry (tv_save_entry, tovalin-admin entries
-- remove), so paging a large board never counts the table; after rows were
-- added or removed by hand, tv_recount_board (tovalin-admin entries recount)
-- puts it right. `deleted` counts the rows ever deleted: while it stands
-- still, every entry keeps its place in id order and paging can go on from
-- the ids of the page shown. The counts are spread over slots (by
-- the new entry's id) and read as sums, so that two publishes on different
-- cluster nodes seldom write the same row.
CREATE TABLE `fuwu_count` (
  `slot` TINYINT UNSIGNED NOT NULL DEFAULT 0,
  `n` BIGINT NOT NULL,
  `deleted` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`slot`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;
INSERT INTO `fuwu_count` (`slot`, `n`) VALUES (0, 0);

-- Settings the rules read. day_zone: the UTC offset of the board's day
-- (tv_today), kept here so that every cluster node counts the same day
-- whatever its own time zone; set to the server's offset when the database
-- is made.
CREATE TABLE `tv_setting` (
  `name` VARCHAR(32) NOT NULL,
  `value` VARCHAR(64) NOT NULL,
  PRIMARY KEY (`name`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;
INSERT INTO `tv_setting` (`name`, `value`)
  SELECT 'day_zone', CONCAT(IF(d < 0, '-', '+'), TIME_FORMAT(SEC_TO_TIME(ABS(d)), '%H:%i'))
    FROM (SELECT TIMESTAMPDIFF(SECOND, UTC_TIMESTAMP(),
            CONVERT_TZ(UTC_TIMESTAMP(), '+00:00', @@global.time_zone)) AS d) AS server_offset;

-- One row per rule and day that every call applying the rule writes before
-- it counts: calls racing on one server wait for each other on it, and on a
-- cluster all but one of the racing calls fail at certification and are
-- made again, so a count (five places a day, the registration limits) is
-- never exceeded.
CREATE TABLE `tv_rule_day` (
  `rule` VARCHAR(16) NOT NULL,
  `day` VARCHAR(32) NOT NULL,
  `calls` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`rule`, `day`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

-- Signed-in sessions: a digest of each token and the key its calls are made
-- with, never the token. A session unused for a day is refused
-- (db/procedures.sql, tv_auth).
CREATE TABLE `tv_session` (
  `digest` BINARY(32) NOT NULL,
  `account` VARCHAR(64) NOT NULL,
  `call_key` BINARY(32) NULL,
  `created` DATETIME NOT NULL,
  `last_used` DATETIME NOT NULL,
  PRIMARY KEY (`digest`),
  KEY `tv_session_account` (`account`),
  KEY `tv_session_last_used` (`last_used`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

-- Failed sign-ins and recovery answers per account and calling address, and
-- per address over all accounts (account ''); see tv_blocked.
CREATE TABLE `tv_guard` (
  `account` VARCHAR(64) NOT NULL,
  `source` VARCHAR(64) NOT NULL DEFAULT '',
  `failures` INT NOT NULL DEFAULT 0,
  `blocked_until` DATETIME NULL,
  PRIMARY KEY (`account`, `source`),
  KEY `tv_guard_source` (`source`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

-- Registrations of the last day, by calling address, for the limits of
-- tv_register.
CREATE TABLE `tv_registration` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `source` VARCHAR(64) NOT NULL,
  `created` DATETIME NOT NULL,
  `day` VARCHAR(32) NOT NULL,
  PRIMARY KEY (`id`),
  KEY `tv_registration_source` (`source`, `created`),
  KEY `tv_registration_created` (`created`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

-- Accounts the operator locked: they cannot sign in.
CREATE TABLE `tv_lock` (
  `account` VARCHAR(64) NOT NULL,
  `locked_at` DATETIME NOT NULL,
  PRIMARY KEY (`account`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

-- Accounts whose first entry settled their referral: the referrer, and the
-- server day it was paid on (NULL: not paid, the referrer's daily limit was
-- reached or the account published before referrals were recorded).
CREATE TABLE `tv_referral` (
  `account` VARCHAR(64) NOT NULL,
  `referrer` VARCHAR(64) NULL,
  `paid_on` VARCHAR(32) NULL,
  PRIMARY KEY (`account`),
  KEY `tv_referral_paid` (`referrer`, `paid_on`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

-- Request ids of writes done, with their answers, so that a call repeated
-- after a lost connection answers what the first one did instead of doing it
-- again (db/procedures.sql, tv_request_open). Keyed by the account the write
-- was for: a caller finds only its own, and keeps only its newest few of each
-- kind; the rest go after a day.
CREATE TABLE `tv_request` (
  `account` VARCHAR(64) NOT NULL,
  `id` CHAR(32) CHARACTER SET ascii NOT NULL,
  `kind` VARCHAR(16) CHARACTER SET ascii NOT NULL DEFAULT '',
  `outcome` INT NOT NULL DEFAULT 99,
  `field` INT NOT NULL DEFAULT 0,
  `amount` VARCHAR(32) NOT NULL DEFAULT '',
  `created` DATETIME NOT NULL,
  PRIMARY KEY (`account`, `id`),
  KEY `tv_request_kind` (`account`, `kind`, `created`),
  KEY `tv_request_created` (`created`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

-- Every change of a balance and why: an account's rows add up to its
-- balance. Reasons: register, check-in, place, publish, modify, referral
-- (note: the referred account), operator, opening (the balance a database
-- had when the ledger began).
CREATE TABLE `tv_ledger` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `account` VARCHAR(64) NOT NULL,
  `amount` DECIMAL(65,30) NOT NULL,
  `reason` VARCHAR(16) NOT NULL,
  `request` CHAR(32) CHARACTER SET ascii NULL,
  `note` VARCHAR(64) NOT NULL DEFAULT '',
  `at` DATETIME NOT NULL,
  `day` VARCHAR(32) NOT NULL,
  PRIMARY KEY (`id`),
  KEY `tv_ledger_account` (`account`, `id`),
  KEY `tv_ledger_reason` (`reason`, `day`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;
